// The settings loader on any baza.set: a load either reads the seven settings or shows its error and
// aborts; what was read saves, reads back as written (as the profile file reads a written line), goes
// into the registry value; the two switches are what the integer rule makes of their text; and the
// backup made before puts the file back byte for byte. Each input runs twice: as a plain baza.set, and
// as a baza.set that is a symbolic link into another directory (which must stay a link). Files beside
// them that a person named are never touched.
#include "FuzzCheck.h"
#include "FakeUi.h"
#include "core/Exception.h"
#include "platform/Files.h"
#include "platform/ProfileFile.h"
#include "platform/Registry.h"
#include "settings/LokalizacjaBazyFile.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

std::string gDir;

// Copies a person keeps beside the settings and the registry store.
constexpr const char* kNeighbours[] = {"baza.set.backup", "baza.set.240105", "baza.set~.kopia1",
                                       "inny/baza.set.bak", "user.reg.backup"};

std::string ReadBack(const std::string& value) {
    return platform::TProfileText::Parse("[S]\nK=" + value + "\n").ReadString("S", "K", "");
}

// The integer rule, as written for the settings: "0x" or "0X" and at least one more character is
// hexadecimal, every character after the prefix a hexadecimal digit; anything else is decimal, an
// optional sign and digits; within 32 bits. Anything else is no number.
std::optional<std::int64_t> RuleInteger(const std::string& text) {
    const bool hex = text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::size_t i = hex ? 2 : 0;
    const bool negative = !hex && i < text.size() && text[i] == '-';
    if (!hex && i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'           ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0xFFFFFFFFll)
            return std::nullopt;
    }
    if (hex)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    value = negative ? -value : value;
    return value >= INT32_MIN && value <= INT32_MAX ? std::optional<std::int64_t>(value) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is a tmpfs: every write syncs the file and its directory, which a disk
    // makes slow enough to starve the fuzzer.
    char memory[] = "/dev/shm/zelwan-fuzz-settings-XXXXXX";
    char disk[] = "/tmp/zelwan-fuzz-settings-XXXXXX";
    if (::mkdtemp(memory))
        gDir = memory;
    else if (::mkdtemp(disk))
        gDir = disk;
    else
        FuzzFail("no temporary directory");
    ::setenv("ZELWAN_REGISTRY_USER", (gDir + "/user.reg").c_str(), 1);
    platform::TRegistry registry;
    FuzzCheck(registry.OpenKey("\\Software\\VRL", true), "the registry key cannot be made");
    std::filesystem::create_directory(gDir + "/inny");
    std::filesystem::create_directory(gDir + "/link");
    std::filesystem::create_symlink("../inny/baza.set", gDir + "/link/baza.set");
    for (const char* name : kNeighbours) {
        FuzzCheck(platform::WriteFileAtomic(gDir + "/" + name, name), "a neighbour cannot be written");
        std::filesystem::create_symlink(gDir + "/" + name,
                                        gDir + "/link/" + std::filesystem::path(name).filename().string());
    }
    std::atexit([] { std::system(("rm -rf '" + gDir + "'").c_str()); });
    return 0;
}

namespace {

void RunOne(const std::string& bytes, const std::string& file) {
    TFakeUi ui;
    TLokalizacjaBazyFile settings(file);
    settings.MakeBackup();
    try {
        settings.Load();
    } catch (const EAbort&) {
        FuzzCheck(ui.Windows.size() == 1, "a load aborted without its error window");
        return;
    }
    FuzzCheck(ui.Windows.empty(), "a load that went through showed a window");
    const platform::TProfileText ini = platform::TProfileText::Parse(bytes);
    const std::optional<std::int64_t> remote = RuleInteger(ini.ReadString("MAIN", "REMOTE", ""));
    const std::optional<std::int64_t> protocol = RuleInteger(ini.ReadString("MAIN", "PROTOCOL_NAME", ""));
    FuzzCheck(settings.RemoteSerwer() == (remote ? *remote != 0 : true), "REMOTE read against the integer rule");
    FuzzCheck(static_cast<unsigned>(settings.ProtocolName()) == (protocol ? *protocol & 0xFF : npTCP),
              "PROTOCOL_NAME read against the integer rule");
    try {
        settings.Save();
    } catch (const Exception& e) {
        FuzzFail(std::string("the settings read do not save: ") + e.what());
    }
    TLokalizacjaBazyFile again(file);
    again.Load();
    FuzzCheck(again.RemoteSerwer() == settings.RemoteSerwer() && again.ProtocolName() == settings.ProtocolName(),
              "the switches read back otherwise");
    const std::pair<std::string, std::string> texts[] = {
        {again.SerwerName(), settings.SerwerName()}, {again.DatabaseDir(), settings.DatabaseDir()},
        {again.SharedDir, settings.SharedDir}, {again.ProfileDir, settings.ProfileDir},
        {again.DatabaseFileExt, settings.DatabaseFileExt}};
    for (const auto& [read, written] : texts)
        if (!written.empty() && read != ReadBack(written))
            FuzzFail("\"" + written + "\" saved reads back as \"" + read + "\"");
    platform::TRegistry registry;
    FuzzCheck(registry.OpenKey("\\Software\\VRL", false) && registry.ReadString("sciezka_baza") ==
                                                                 settings.LocationString(),
              "the registry value is not the saved location");
    settings.RestoreFromBackup();
    FuzzCheck(platform::ReadFile(file) == bytes, "the backup did not put the file back as it was");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string bytes(FuzzBytes(data, size));
    for (const std::string& file : {gDir + "/baza.set", gDir + "/link/baza.set"}) {
        FuzzCheck(platform::WriteFileAtomic(file, bytes), "the settings file cannot be written");
        RunOne(bytes, file);
    }
    FuzzCheck(std::filesystem::is_symlink(gDir + "/link/baza.set"), "the link became a file");
    for (const char* name : kNeighbours)
        FuzzCheck(platform::ReadFile(gDir + "/" + name) == std::string(name), "a person's file was touched");
    return 0;
}
