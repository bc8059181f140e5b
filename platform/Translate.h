#pragma once
// Operator texts made by code that has no Qt (archives, recorder, settings
// file, upgrade engine): they are written in Chinese, the workstation's own
// language, and go through Translate() where they are made, so that the
// catalogue's language reaches them too.
//
// Without a hook (klbtool, klbsim, klbrecd, plain tests) Translate returns the
// source text unchanged. The workstation installs a hook that asks the
// loaded Qt catalogue, which returns the source text again when it has no
// translation: the Chinese texts never change.
//
// The catalogue tool reads Translate("Context", "text") as it reads
// QCoreApplication::translate, and KLB_TRANSLATE_NOOP as QT_TRANSLATE_NOOP
// (scripts/lupdate.sh names both), so their arguments must be literals.

#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text kept in a constant for the catalogue; the code that shows it
// passes the constant through Translate with the same context.
#define KLB_TRANSLATE_NOOP(context, text) text

namespace klb {

// `disambiguation` and `n` as in QCoreApplication::translate: a text with a
// count has one form per plural form of the language, chosen by `n` (-1: no
// count).
using TranslateHook = std::string (*)(const char* context, const char* source, const char* disambiguation, int n);

// Installs `hook` (nullptr removes it). Set once at start-up, before any
// thread that makes texts runs.
void SetTranslateHook(TranslateHook hook);

// The text for `source` (UTF-8) in the operator's language.
std::string Translate(const char* context, const char* source);

// The text for `source` with a count: the plural form `n` takes in the
// operator's language ("%1 byte", "%1 bytes"); the source text as written
// without a hook.
std::string Translate(const char* context, const char* source, const char* disambiguation, int n);

// Replaces %1 .. %9 in `format` by the arguments, in one pass, so that a
// translation may put them in another order and an argument holding "%2"
// stays as it is. A % not followed by a digit that names an argument stays.
std::string FormatArgs(std::string_view format, std::initializer_list<std::string_view> args);

// `what` and the system's reason for the error number `err` (strerror, in the
// language the messages' locale gives), joined as the operator's language
// joins them: "无法创建压缩包：权限不够", "Cannot create the archive: Permission denied".
std::string WithReason(std::string_view what, int err);

}  // namespace klb
