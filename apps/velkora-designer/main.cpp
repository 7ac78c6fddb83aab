// velkora-designer: a command-line design host. It loads the package with
// dlopen, starts its units, installs its components on the palette, and
// creates, edits and stores forms of them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Package.h"

namespace {

using VelkoraDesigner::EPackageError;
using VelkoraDesigner::TPackage;

// Picks a library, loads it as a TPackage and runs one command between Initialize and Finalize.
// main takes out its own options and hands the other arguments to Run, where args[0] is the
// command. new and edit get a component from the package, set its properties through SetAll and
// write the form; get reads a form and prints one property. Package errors travel as EPackageError
// to main, which prints them and returns 1, while wrong usage returns 2.
constexpr const char* kUsage =
    "usage: velkora-designer [--library PATH] COMMAND ...\n"
    "Loads the Velkora package like a form designer does.\n"
    "\n"
    "Commands:\n"
    "  palette                          the components on each palette page\n"
    "  new CLASS FORM [NAME=VALUE]...   a new component with these properties, written to FORM\n"
    "  edit FORM [NAME=VALUE]... [--out FILE]\n"
    "                                   reads FORM, sets the properties, writes it back (or to FILE)\n"
    "  get FORM NAME                    the value of one property of a stored form\n"
    "  version                          the package version\n"
    "\n"
    "VALUE is JSON: true, 8080, \"./tiles\" (a bare word counts as a text).\n"
    "The library is PATH, else $VELKORA_LIBRARY, else the one this program was built with.\n";

// A component created in the package, freed there.
struct TComponentRef {
    // Must outlive this reference, as the destructor calls into it.
    TPackage* package;
    void* component;
    ~TComponentRef() {
        if (component != nullptr) package->DestroyComponent(component);
    }
};

// The first character decides: 8080 and "x" in quotes pass unchanged, with no check of what
// follows, while ./tiles becomes "./tiles" with quotes and an empty text becomes a pair of quotes.
std::string JsonValue(const std::string& text) {
    if (text == "true" || text == "false" || text == "null") return text;
    if (!text.empty() && (text[0] == '"' || text[0] == '-' || (text[0] >= '0' && text[0] <= '9'))) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Assignments are applied in order, and the first that fails throws with the earlier ones already
// set. Both callers write the form only afterwards, so a failure here leaves the file unwritten.
void SetAll(TPackage& p, void* component, const std::vector<std::string>& assignments) {
    char error[512];
    for (const std::string& a : assignments) {
        // Only the first '=' splits: A=b=c sets A to b=c. A leading '=' would give an empty name
        // and is refused.
        const auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0) throw EPackageError("'" + a + "' is not NAME=VALUE");
        const std::string name = a.substr(0, eq);
        if (!p.SetProperty(component, name.c_str(), JsonValue(a.substr(eq + 1)).c_str(), error,
                           sizeof error)) {
            throw EPackageError(error);
        }
    }
}

// args must not be empty; main sees to that.
int Run(TPackage& p, const std::vector<std::string>& args) {
    char error[512];
    const std::string& command = args[0];
    if (command == "version") {
        std::printf("%s\n", p.Version());
        return 0;
    }
    if (command == "palette") {
        for (int i = 0; i < p.PaletteCount(); ++i) std::printf("%s\n", p.PaletteEntry(i));
        return 0;
    }
    if (command == "new" && args.size() >= 3) {
        // The reference frees the component on every way out of Run, which is before main calls
        // Finalize.
        TComponentRef c{&p, p.CreateComponent(args[1].c_str(), error, sizeof error)};
        if (c.component == nullptr) throw EPackageError(error);
        SetAll(p, c.component, {args.begin() + 3, args.end()});
        if (!p.WriteForm(c.component, args[2].c_str(), error, sizeof error)) throw EPackageError(error);
        std::printf("wrote %s\n", args[2].c_str());
        return 0;
    }
    if (command == "edit" && args.size() >= 2) {
        std::string out = args[1];
        std::vector<std::string> assignments;
        for (std::size_t i = 2; i < args.size(); ++i) {
            // A last --out with no file after it falls to the other branch, and SetAll then
            // refuses it as not NAME=VALUE.
            if (args[i] == "--out" && i + 1 < args.size()) {
                out = args[++i];
            } else {
                assignments.push_back(args[i]);
            }
        }
        TComponentRef c{&p, p.ReadForm(args[1].c_str(), error, sizeof error)};
        if (c.component == nullptr) throw EPackageError(error);
        SetAll(p, c.component, assignments);
        if (!p.WriteForm(c.component, out.c_str(), error, sizeof error)) throw EPackageError(error);
        std::printf("wrote %s\n", out.c_str());
        return 0;
    }
    if (command == "get" && args.size() == 3) {
        TComponentRef c{&p, p.ReadForm(args[1].c_str(), error, sizeof error)};
        if (c.component == nullptr) throw EPackageError(error);
        const char* v = p.GetProperty(c.component, args[2].c_str());
        if (v == nullptr) throw EPackageError("no property " + args[2]);
        std::printf("%s\n", v);
        return 0;
    }
    // Reached by an unknown command and by a known one with too few or too many arguments.
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string library;
    if (const char* env = std::getenv("VELKORA_LIBRARY")) library = env;
    // An empty variable counts as unset. A --library option read later still replaces whatever is
    // chosen here.
    if (library.empty()) {
        // Installed: the library installed beside the program; in the build
        // tree, the one built with it.
        // (Not through the platform layer: the library brings its own.)
        char self[4096] = {};
        // readlink writes no terminating zero, so the string is built from the length it returns.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string installed = n > 0 ? std::string(self, std::size_t(n)) : std::string();
        // /opt/v/bin/velkora-designer gives /opt/v/bin/../lib/libvelkora.so.1. With no path, rfind
        // returns npos, adding 1 wraps to 0 and the prefix is empty; the test of n below then
        // picks the default.
        installed = installed.substr(0, installed.rfind('/') + 1) + "../lib/libvelkora.so.1";
        library = n > 0 && access(installed.c_str(), R_OK) == 0 ? installed : VELKORA_DEFAULT_LIBRARY;
    }
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            library = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        TPackage package(library);
        package.Initialize();
        package.UDESCryp_Register();
        package.Velkmap_Register();
        int status = 1;
        // Finalize has to run whether Run returns or throws, and before the package's destructor
        // unloads the library.
        try {
            status = Run(package, args);
        } catch (...) {
            package.Finalize();
            throw;
        }
        package.Finalize();
        return status;
    } catch (const EPackageError& e) {
        std::fprintf(stderr, "velkora-designer: %s\n", e.what());
        return 1;
    }
}
