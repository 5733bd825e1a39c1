// SPDX-License-Identifier: Apache-2.0
// The built library's dynamic symbol table is its contract with the host:
// it must export exactly the system's functions and data objects (of the
// right kind and size), and every symbol it leaves undefined must be one the
// host provides or one that a library it depends on defines. The soname is
// what firmware images link against.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ipmi_redis.h"

namespace {

// ---- What the library must export and may import -----------------------------

enum class Kind { kFunction, kObject };

struct Export {
    const char *name;
    Kind kind;
    std::size_t size;  // objects only
};

// sizeof does not reference the objects, so this table links whatever has
// been built so far.
const std::vector<Export> &system_exports() {
    static const std::vector<Export> exports = {
        {"RedisDBTask", Kind::kFunction, 0},
        {"GetredisConnecton", Kind::kFunction, 0},
        {"Power_Metrics", Kind::kFunction, 0},
        {"QOR_PDK_CheckInventoryInitializationStatus", Kind::kFunction, 0},
        {"QOR_PDK_CheckInventoryDataStatus", Kind::kFunction, 0},
        {"QOR_PDK_parsePlatformInfoToFile", Kind::kFunction, 0},
        {"QOR_PDK_CalcCurrentPlatformMD5Hash", Kind::kFunction, 0},
        {"BGSAVE", Kind::kFunction, 0},
        {"getRDBChangeSinceLastBgsave", Kind::kFunction, 0},
        {"readChecksum", Kind::kFunction, 0},
        {"SetredisConnectonipmi", Kind::kFunction, 0},
        {"GetredisConnectonipmi", Kind::kFunction, 0},
        {"CheckUserExistInRedfish", Kind::kFunction, 0},
        {"replaceSpacesWithUnderscores", Kind::kFunction, 0},
        {"env_chassis_name", Kind::kObject, sizeof env_chassis_name},
        {"env_systems_name", Kind::kObject, sizeof env_systems_name},
        {"threshold_old_data", Kind::kObject, sizeof threshold_old_data},
        {"sensor_count", Kind::kObject, sizeof sensor_count},
        {"state_level", Kind::kObject, sizeof state_level},
        {"init_telemetry_fan", Kind::kObject, sizeof init_telemetry_fan},
        {"init_telemetry_cups", Kind::kObject, sizeof init_telemetry_cups},
        {"discrete_old_data", Kind::kObject, sizeof discrete_old_data},
        {"PowerOnDelay", Kind::kObject, sizeof PowerOnDelay},
        {"SysResetDelay", Kind::kObject, sizeof SysResetDelay},
        {"delay_values_set", Kind::kObject, sizeof delay_values_set},
        {"PSUIndex", Kind::kObject, sizeof PSUIndex},
        {"CalcPlatformMD5HashMutex", Kind::kObject, sizeof CalcPlatformMD5HashMutex},
    };
    return exports;
}

// Everything ipmi_redis_host.h asks the host for.
const std::vector<std::string> &host_symbols() {
    static const std::vector<std::string> symbols = {
        "g_PDKHandle",
        "g_corefeatures",
        "g_BMCInfo",
        "gthreadIDs",
        "gthreadIndex",
        "gthread_monitor_health",
        "IDBG_LINUXAPP_DbgOut",
        "IDBG_LINUXAPP_Runtime_DbgOut",
        "GetSDRRec",
        "ipmi_conv_reading",
        "IsFeatureEnabled",
        "safe_system",
        "select_sleep",
        "touch",
        "Update_ThreadID",
        "QOR_PDK_GetSensorName",
        "QOR_CMD_GetPSUInfo",
    };
    return symbols;
}

// Libraries whose definitions the library may use, by file name prefix. The
// dynamic loader belongs to the C library; the sanitizer runtimes are only
// linked into sanitizer builds.
const std::vector<std::string> &allowed_providers() {
    static const std::vector<std::string> providers = {
        "libc.so",    "libpthread.so", "libstdc++.so", "libgcc_s.so",
        "libm.so",    "libhiredis.so", "libcrypto.so", "ld-linux",
        "libasan.so", "libubsan.so",   "libtsan.so",
    };
    return providers;
}

// Weak references the compiler's start files leave; they may stay unresolved.
const std::set<std::string> kToolchainWeak = {"__gmon_start__", "_ITM_deregisterTMCloneTable",
                                              "_ITM_registerTMCloneTable"};

// ---- Reading the ELF files ---------------------------------------------------

std::string run(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << command;
    return output;
}

std::string quoted(const std::string &path) {
    return "'" + path + "'";
}

struct Symbol {
    std::string name;     // without version
    std::string version;  // "" when unversioned
    std::string type;     // FUNC, OBJECT, ...
    std::string bind;     // GLOBAL, WEAK, ...
    std::size_t size = 0;
    bool defined = false;
};

std::vector<std::string> words_of(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool is_identifier_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_';
}

// True when word stands in text as a whole identifier.
bool contains_word(const std::string &text, const std::string &word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool starts = at == 0 || !is_identifier_char(text[at - 1]);
        const std::size_t end = at + word.size();
        if (starts && (end == text.size() || !is_identifier_char(text[end]))) return true;
    }
    return false;
}

std::vector<Symbol> dynamic_symbols(const std::string &path) {
    std::vector<Symbol> symbols;
    std::istringstream lines(run("LC_ALL=C readelf --dyn-syms -W " + quoted(path)));
    std::string line;
    while (std::getline(lines, line)) {
        // Num: Value Size Type Bind Vis Ndx Name [(version index)]
        const std::vector<std::string> w = words_of(line);
        if (w.size() < 8 || w[0].back() != ':' ||
            w[0].find_first_not_of("0123456789:") != std::string::npos) {
            continue;
        }
        Symbol symbol;
        symbol.size = std::stoul(w[2], nullptr, 0);
        symbol.type = w[3];
        symbol.bind = w[4];
        symbol.defined = w[6] != "UND";
        const std::string &full = w[7];
        const std::size_t at = full.find('@');
        symbol.name = full.substr(0, at);
        if (at != std::string::npos) symbol.version = full.substr(full.find_first_not_of('@', at));
        // The linker's own absolute symbol naming a version node the file
        // defines; no export is absolute.
        if (w[6] == "ABS") continue;
        symbols.push_back(symbol);
    }
    return symbols;
}

// Where the dynamic loader finds libraries of the library's own architecture
// (a cross build is checked against the target's libraries, not the build
// machine's, so ldd, which runs the target's loader, cannot be used): the
// run path the build gave the library (a client library built into a prefix
// of its own), then the system's directories.
std::vector<std::string> library_dirs(const std::string &dynamic_section) {
    std::vector<std::string> dirs;
    std::istringstream lines(dynamic_section);
    for (std::string line; std::getline(lines, line);) {
        // " 0x... (RUNPATH)  Library runpath: [dir:dir]"
        if (line.find("(RUNPATH)") == std::string::npos &&
            line.find("(RPATH)") == std::string::npos)
            continue;
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']', open);
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream path(line.substr(open + 1, close - open - 1));
        for (std::string dir; std::getline(path, dir, ':');) {
            if (!dir.empty() && dir[0] == '/') dirs.push_back(dir);
        }
    }
    const std::string arch = IPMI_REDIS_LIBRARY_ARCH;
    if (!arch.empty()) {
        dirs.insert(dirs.end(), {"/lib/" + arch, "/usr/lib/" + arch});
    }
    dirs.insert(dirs.end(), {"/lib", "/usr/lib"});
    return dirs;
}

// Paths of the libraries that path names as NEEDED, among the allowed
// providers; the others (and any that cannot be found) go to others.
std::vector<std::string> allowed_dependencies(const std::string &path,
                                              std::vector<std::string> &others) {
    std::vector<std::string> paths;
    const std::string dynamic_section = run("LC_ALL=C readelf -d -W " + quoted(path));
    const std::vector<std::string> dirs = library_dirs(dynamic_section);
    std::istringstream lines(dynamic_section);
    std::string line;
    while (std::getline(lines, line)) {
        // " 0x... (NEEDED)  Shared library: [libname.so.N]"
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']', open);
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        bool allowed = false;
        for (const std::string &prefix : allowed_providers()) allowed |= name.rfind(prefix, 0) == 0;
        std::string file;
        for (const std::string &dir : dirs) {
            if (std::ifstream(dir + "/" + name).good()) {
                file = dir + "/" + name;
                break;
            }
        }
        if (allowed && !file.empty()) {
            paths.push_back(file);
        } else {
            others.push_back(name + " (" + (file.empty() ? "not found" : file) + ")");
        }
    }
    return paths;
}

std::string join(const std::vector<std::string> &names) {
    std::string out;
    for (const std::string &name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

const std::string kLibrary = IPMI_REDIS_LIBRARY_PATH;

// The version node every export is defined in, as the default version.
const std::string kVersionNode = "IPMI_REDIS_1.0";

}  // namespace

TEST(ExportedSymbols, ExactlyTheSystemsFunctionsAndObjects) {
    std::map<std::string, Symbol> defined;
    for (const Symbol &symbol : dynamic_symbols(kLibrary)) {
        // Section symbols some targets list are local, not exports.
        if (symbol.defined && symbol.bind != "LOCAL" && symbol.type != "SECTION") {
            defined[symbol.name] = symbol;
        }
    }
    std::vector<std::string> missing, wrong;
    std::set<std::string> expected;
    for (const Export &e : system_exports()) {
        expected.insert(e.name);
        const auto found = defined.find(e.name);
        if (found == defined.end()) {
            missing.push_back(e.name);
            continue;
        }
        const Symbol &s = found->second;
        const bool kind_ok =
            e.kind == Kind::kFunction ? s.type == "FUNC" : s.type == "OBJECT" && s.size == e.size;
        if (!kind_ok || s.bind != "GLOBAL" || s.version != kVersionNode) {
            wrong.push_back(e.name + (" (" + s.type + " " + s.bind + " size " +
                                      std::to_string(s.size) + " version '" + s.version + "')"));
        }
    }
    std::vector<std::string> extra;
    for (const auto &[name, symbol] : defined) {
        if (expected.count(name) == 0) extra.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << "not exported (not built yet?): " << join(missing);
    EXPECT_TRUE(wrong.empty()) << "exported with the wrong kind, binding, size or version: "
                               << join(wrong);
    EXPECT_TRUE(extra.empty()) << "exported but not part of the ABI: " << join(extra);
}

// The library defines its own name (the soname's base version) and the one
// version node of the interface, and nothing else.
TEST(ExportedSymbols, OneNamedVersionNode) {
    const std::string text = run("LC_ALL=C readelf -V -W " + quoted(kLibrary));
    const std::size_t start = text.find("Version definition section");
    ASSERT_NE(start, std::string::npos) << "the library defines no symbol version";
    const std::size_t end = text.find("Version needs section", start);
    std::vector<std::string> names;
    std::istringstream lines(text.substr(start, end == std::string::npos ? end : end - start));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("Name: ");
        if (at != std::string::npos && line.find("Parent") == std::string::npos) {
            names.push_back(words_of(line.substr(at + 6)).at(0));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"libipmi_redis.so.1", kVersionNode}));
}

TEST(ExportedSymbols, VersionScriptAndHeaderListTheSameExports) {
    std::ifstream map_file(IPMI_REDIS_SOURCE_DIR "/cmake/ipmi_redis.map");
    std::ifstream header_file(IPMI_REDIS_SOURCE_DIR "/include/ipmi_redis.h");
    std::stringstream map_text, header_text;
    map_text << map_file.rdbuf();
    header_text << header_file.rdbuf();
    std::set<std::string> in_map;
    const std::string &map = map_text.str();
    const std::size_t global_at = map.find("global:");
    ASSERT_NE(global_at, std::string::npos);
    const std::string global_part = map.substr(global_at, map.find("local:") - global_at);
    for (const std::string &word : words_of(global_part)) {
        if (word.size() > 1 && word.back() == ';') in_map.insert(word.substr(0, word.size() - 1));
    }
    // The header's declarations, one statement each.
    std::vector<std::string> exported_declarations;
    std::istringstream statements(header_text.str());
    for (std::string statement; std::getline(statements, statement, ';');) {
        if (contains_word(statement, "IPMI_REDIS_API")) exported_declarations.push_back(statement);
    }
    std::set<std::string> expected;
    for (const Export &e : system_exports()) {
        expected.insert(e.name);
        bool declared = false;
        for (const std::string &statement : exported_declarations)
            declared |= contains_word(statement, e.name);
        EXPECT_TRUE(declared) << e.name << " not declared exported in ipmi_redis.h";
    }
    EXPECT_EQ(in_map, expected);
}

TEST(ExportedSymbols, EveryImportIsTheHostsOrADependencysDefinition) {
    std::vector<std::string> other_dependencies;
    const std::vector<std::string> providers = allowed_dependencies(kLibrary, other_dependencies);
    EXPECT_TRUE(other_dependencies.empty())
        << "depends on libraries outside the allowed set: " << join(other_dependencies);

    // name@version for versioned definitions, name alone for every definition.
    std::set<std::string> provided;
    for (const std::string &provider : providers) {
        for (const Symbol &symbol : dynamic_symbols(provider)) {
            if (!symbol.defined) continue;
            provided.insert(symbol.name);
            if (!symbol.version.empty()) provided.insert(symbol.name + "@" + symbol.version);
        }
    }

    std::ifstream header_file(IPMI_REDIS_SOURCE_DIR "/include/ipmi_redis_host.h");
    std::stringstream header;
    header << header_file.rdbuf();
    const std::set<std::string> host(host_symbols().begin(), host_symbols().end());
    for (const std::string &name : host) {
        EXPECT_TRUE(contains_word(header.str(), name))
            << name << " is not declared in ipmi_redis_host.h";
    }

    std::vector<std::string> unresolved;
    for (const Symbol &symbol : dynamic_symbols(kLibrary)) {
        if (symbol.defined) continue;
        if (host.count(symbol.name) != 0) {
            EXPECT_TRUE(symbol.version.empty()) << symbol.name << " is bound to a version";
            EXPECT_EQ(provided.count(symbol.name), 0u)
                << symbol.name << " would resolve to a library, not the host";
            continue;
        }
        if (symbol.bind == "WEAK" && kToolchainWeak.count(symbol.name) != 0) continue;
        const std::string wanted =
            symbol.version.empty() ? symbol.name : symbol.name + "@" + symbol.version;
        if (provided.count(wanted) == 0) unresolved.push_back(wanted);
    }
    EXPECT_TRUE(unresolved.empty())
        << "imports neither the host's nor a dependency's: " << join(unresolved);
}

// The library runs no shell command: it writes its telemetry trigger file
// itself, so the host's shell and the C library's process starters are not
// even imported.
TEST(ExportedSymbols, NoShellOrProcessStarterIsImported) {
    for (const Symbol &symbol : dynamic_symbols(kLibrary)) {
        if (symbol.defined) continue;
        for (const char *name : {"safe_system", "system", "popen", "fork", "vfork", "execve",
                                 "execl", "execv", "execvp", "posix_spawn"}) {
            EXPECT_NE(symbol.name, name);
        }
    }
}

// The task has no stop request, so a host that calls exit() does so while
// the task may be in a pass: a destructor registered for the library's
// static state would run under it. Nothing of the library registers one
// (a static with a destructor, or a thread_local one, imports these).
TEST(ExportedSymbols, NoDestructorIsRegisteredForExit) {
    for (const Symbol &symbol : dynamic_symbols(kLibrary)) {
        if (symbol.defined) continue;
        for (const char *name : {"__cxa_atexit", "atexit", "__cxa_thread_atexit",
                                 "__cxa_thread_atexit_impl", "on_exit"}) {
            EXPECT_NE(symbol.name, name);
        }
    }
}

TEST(ExportedSymbols, SharedObjectWithSonameOfMajorVersionOne) {
    EXPECT_NE(run("LC_ALL=C readelf -h " + quoted(kLibrary)).find("DYN (Shared object file)"),
              std::string::npos);
    EXPECT_NE(
        run("LC_ALL=C readelf -d " + quoted(kLibrary)).find("Library soname: [libipmi_redis.so.1]"),
        std::string::npos);
    // The soname link beside the file leads to it.
    const std::string dir = kLibrary.substr(0, kLibrary.rfind('/'));
    EXPECT_EQ(run("readlink -f " + quoted(dir + "/libipmi_redis.so.1")),
              run("readlink -f " + quoted(kLibrary)));
}
