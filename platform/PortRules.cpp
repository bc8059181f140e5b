// The COM naming rules of PortMap.h that need no Qt.
#include "platform/PortMap.h"

#include "platform/IniFile.h"

#include <cstring>

namespace klb {

namespace {

// The fixed rule: each kind of device gives a block of 16 numbers.
struct RuleBlock {
    const char* prefix;
    int first;
};
// Each block starts 16 above the one before, so the blocks never overlap and a number belongs to
// one prefix at most.
constexpr RuleBlock kRule[] = {{"ttyS", 1}, {"ttyUSB", 17}, {"ttyACM", 33}, {"ttyAMA", 49}};
constexpr int kRuleBlock = 16;

bool MatchNumbered(const std::string& name, const char* prefix, int& n)
{
    size_t len = std::strlen(prefix);
    // One or two characters must follow the prefix: "ttyS" alone and "ttyS100" both fail here.
    if (name.compare(0, len, prefix) != 0 || name.size() == len || name.size() > len + 2) return false;
    n = 0;
    for (size_t i = len; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    return true;
}

}  // namespace

int ComNumberByRule(const std::string& devicePath)
{
    std::string name = devicePath;
    if (name.compare(0, 5, "/dev/") == 0) name = name.substr(5);
    for (const RuleBlock& r : kRule) {
        int n;
        // "ttyUSB3" gives 17 + 3 = 20. "ttyS16" matches its prefix but lies past the block, so it
        // ends up with 0 rather than running into COM17.
        if (MatchNumbered(name, r.prefix, n) && n < kRuleBlock) return r.first + n;
    }
    return 0;
}

std::string DevicePathByRule(int number)
{
    // The inverse of the rule: 20 falls in the block from 17 and gives "/dev/ttyUSB3". Zero and
    // negative numbers match no block either.
    for (const RuleBlock& r : kRule)
        if (number >= r.first && number < r.first + kRuleBlock)
            return std::string("/dev/") + r.prefix + std::to_string(number - r.first);
    return std::string();
}

int ComNumberOfKey(const std::string& key)
{
    if (key.size() < 4 || key.size() > 5) return 0;
    // Setting bit 0x20 folds ASCII capitals to small letters.
    if ((key[0] | 0x20) != 'c' || (key[1] | 0x20) != 'o' || (key[2] | 0x20) != 'm') return 0;
    int number = 0;
    for (size_t i = 3; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return 0;
        number = number * 10 + (key[i] - '0');
    }
    return number >= 1 && number <= 99 ? number : 0;
}

std::map<int, std::string> PortEntries(const IniFile& ini, const std::function<bool(const std::string&)>& usable)
{
    std::map<int, std::string> out;
    for (const std::string& key : ini.ReadSectionKeys("Ports")) {
        const int n = ComNumberOfKey(key);
        if (n == 0 || out.count(n)) continue;
        std::string value = ini.ReadString("Ports", key, std::string());
        // A refused value leaves the number free, so a later "COM07" can still fill in for an
        // unusable "COM7".
        if (value.empty() || (usable && !usable(value))) continue;
        out[n] = std::move(value);
    }
    return out;
}

}  // namespace klb
