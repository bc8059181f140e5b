/*
 * Operator texts go through one process-wide hook, kept in an atomic pointer that each Translate
 * call loads once; while it is null the source text is returned as a copy. WithReason translates
 * its joining pattern first and then fills it through FormatArgs.
 */
#include "Translate.h"

#include <atomic>
#include <cstring>

namespace klb {

namespace {
std::atomic<TranslateHook> gHook{nullptr};
}

void SetTranslateHook(TranslateHook hook) { gHook.store(hook, std::memory_order_release); }

std::string Translate(const char* context, const char* source) { return Translate(context, source, nullptr, -1); }

std::string Translate(const char* context, const char* source, const char* disambiguation, int n)
{
    TranslateHook hook = gHook.load(std::memory_order_acquire);
    return hook ? hook(context, source, disambiguation, n) : std::string(source);
}

std::string FormatArgs(std::string_view format, std::initializer_list<std::string_view> args)
{
    std::string out;
    out.reserve(format.size() + 32);
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            // "%2" gives k = 1. With a single argument that is out of range, so the % is copied
            // below and the digit follows on the next pass.
            size_t k = static_cast<size_t>(format[i + 1] - '1');
            if (k < args.size()) {
                out += *(args.begin() + k);
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::string WithReason(std::string_view what, int err)
{
    return FormatArgs(Translate("Translate", "%1：%2"), {what, std::strerror(err)});
}

}  // namespace klb
