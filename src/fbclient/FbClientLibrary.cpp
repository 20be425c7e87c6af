/*
 * Loads the database client library by file name, binds its entry points into a table and shares
 * each loaded library through a process-wide registry keyed by name. GetClientLibrary creates a
 * TIBClientLibrary only on the first request for a name: the constructor maps the name to a file,
 * loads it and binds required and optional symbols. The client generation and version come from
 * which optional symbols exist. Each thread gets its own status vector.
 */
#include "fbclient/FbApi.h"
#include "fbclient/FbErrors.h"
#include "platform/Signals.h"

#include <firebird/Interface.h>

#include <array>
#include <mutex>
#include <vector>

namespace {
// A function-local static, so SetPlatformClientLibrary changes the file that later
// FbLibraryFileName calls return.
std::string& PlatformClientLibrary() {
    static std::string file = kPlatformClientLibrary;
    return file;
}
} // namespace

std::string FbLibraryFileName(const std::string& libraryName) {
    // The suite names the Windows client; on Linux the same client is libfbclient.
    return libraryName == kDefaultLibraryName ? PlatformClientLibrary() : libraryName;
}

// An empty name restores kPlatformClientLibrary. A library already loaded keeps the file it got,
// because FFileName is fixed in its constructor.
std::string SetPlatformClientLibrary(std::string fileName) {
    std::string before = std::move(PlatformClientLibrary());
    PlatformClientLibrary() = fileName.empty() ? std::string(kPlatformClientLibrary) : std::move(fileName);
    return before;
}

EOSError::EOSError(int errorCode, const std::string& systemText)
    : Exception(FbFormat("System Error.  Code: %d.\r\n%s", {errorCode, systemText})), FErrorCode(errorCode) {}

void IIBClientLibrary::NotBound(const char* function) const {
    throw Exception(FbFormat("Can't find procedure %s in %s", {function, FileName()}));
}

TIBClientLibrary::TIBClientLibrary(std::string name) : FLibraryName(std::move(name)) {
    FFileName = FbLibraryFileName(FLibraryName);
    try {
        LoadIBLibrary();
    } catch (...) {
        FreeIBLibrary();
        throw;
    }
}

TIBClientLibrary::~TIBClientLibrary() {
    FreeIBLibrary();
}

void TIBClientLibrary::FreeIBLibrary() noexcept {
    FModule.Unload();
    FEntries = {};
}

void* TIBClientLibrary::Bind(const char* symbol, bool required) {
    void* address = FModule.Symbol(symbol);
    // An optional symbol that is missing leaves its entry null. Calling it later raises NotBound.
    if (!address && required)
        throw EOSError(kSymbolNotFoundCode, FModule.LastError());
    return address;
}

void TIBClientLibrary::LoadIBLibrary() {
    if (!FModule.Load(FFileName))
        throw Exception(FbFormat("Can't load library %s ", {FFileName}));
    // A client library may install signal handlers of its own when it loads; the program's stay.
    platform::ReclaimTerminationSignals();

#define ZELWAN_FB_BIND_REQUIRED(name) FEntries.F##name = reinterpret_cast<FbFn_##name>(Bind(#name, true));
#define ZELWAN_FB_BIND_OPTIONAL(name) FEntries.F##name = reinterpret_cast<FbFn_##name>(Bind(#name, false));
    // Binding stops at the first missing required symbol with EOSError, carrying the loader's
    // text.
    ZELWAN_FB_REQUIRED(ZELWAN_FB_BIND_REQUIRED)

    ZELWAN_FB_BIND_OPTIONAL(isc_rollback_retaining)
    if (FEntries.Fisc_rollback_retaining) {
        // The presence of isc_rollback_retaining marks a generation-6 client, whose functions then
        // become required; without it the version is 5.
        FIBClientVersion = 6;
        FIBClientMinorVersion = 0;
        ZELWAN_FB_GENERATION6(ZELWAN_FB_BIND_REQUIRED)
    } else {
        FIBClientVersion = 5;
        FIBClientMinorVersion = 0;
    }

    ZELWAN_FB_BIND_OPTIONAL(isc_get_client_version)
    if (FEntries.Fisc_get_client_version) {
        // A client that reports its version replaces the 6 or 5 with its own major and minor
        // numbers. Only such a client gets the batch calls looked up.
        ZELWAN_FB_CLIENT_VERSION(ZELWAN_FB_BIND_REQUIRED)
        FIBClientVersion = FEntries.Fisc_get_client_major_version();
        FIBClientMinorVersion = FEntries.Fisc_get_client_minor_version();
        ZELWAN_FB_BATCH(ZELWAN_FB_BIND_OPTIONAL)
    } else {
        FIBClientMinorVersion = 0;
    }
#undef ZELWAN_FB_BIND_REQUIRED
#undef ZELWAN_FB_BIND_OPTIONAL
}

void TIBClientLibrary::ReadConfiguration() noexcept {
    using TGetMaster = Firebird::IMaster* (*)();
    // Only clients with the object interface export this symbol; others are left without their
    // configuration read.
    const auto getMaster = reinterpret_cast<TGetMaster>(FModule.Symbol("fb_get_master_interface"));
    if (!getMaster)
        return;
    // Obtaining the Firebird configuration makes the library read it; the object is released at
    // once because only the reading matters.
    if (Firebird::IMaster* master = getMaster())
        if (Firebird::IConfigManager* manager = master->getConfigManager())
            if (Firebird::IFirebirdConf* conf = manager->getFirebirdConf())
                conf->release();
    platform::ReclaimTerminationSignals();
}

ISC_STATUS* StatusVector() {
    // Each thread gets its own zeroed vector, so an attachment thread and the caller do not
    // overwrite each other's status.
    thread_local std::array<ISC_STATUS, ISC_STATUS_LENGTH> vector{};
    return vector.data();
}

namespace {

// The process-wide library registry. The program touches it from one thread; the lock only keeps
// tests that bind from several threads honest.
struct TLibraryRegistry {
    std::mutex Lock;
    std::vector<TIBClientLibraryRef> Libraries;
};

// Created on first use, released when the program ends: each library is unloaded when its last
// reference goes.
TLibraryRegistry& Registry() {
    static TLibraryRegistry registry;
    return registry;
}

} // namespace

TIBClientLibraryRef GetClientLibrary(const std::string& name) {
    TLibraryRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    // Names are compared exactly. When the library fails to load, nothing is stored, so the next
    // call tries again.
    for (const auto& library : registry.Libraries)
        if (library->GetLibName() == name)
            return library;
    auto library = std::make_shared<TIBClientLibrary>(name);
    registry.Libraries.push_back(library);
    return library;
}

void PrepareClientLibrary(const std::string& name) noexcept {
    try {
        // Every failure is swallowed, so that Test reports it instead.
        if (auto* library = dynamic_cast<TIBClientLibrary*>(GetClientLibrary(name).get()))
            library->ReadConfiguration();
    } catch (...) {
    }
}

std::size_t ClientLibraryCount() {
    TLibraryRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    return registry.Libraries.size();
}
