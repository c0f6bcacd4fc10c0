/*
 * Turns a command line into Options and runs the one command it names. Run calls ParseOptions
 * first, so a usage error ends the run before any component is registered or device opened.
 * Listing and describing devices both register the components and only then create COM objects,
 * since CoCreateInstance looks the classes up in the registry. Results go to out and messages to
 * err, and the commands' return values are the process exit codes. The last three functions give
 * the scan command access to helpers that are local to this file.
 */
#include "tools/wrenscan/wrenscan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include <wren/wren.h>
#include "frontend/components.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "sim/sim.h"
#include "tools/wrenscan/device_report.h"
#include "tools/wrenscan/libraries.h"
#include "tools/wrenscan/scan_job.h"

namespace wren::scantool {
namespace {

constexpr char kUsage[] =
    "Usage: wrenscan -L | --list-devices\n"
    "       wrenscan -d DEVICE -A [--json] [--io-type=usb|ip|N]\n"
    "\n"
    "  -L, --list-devices        list the virtual scanner's devices\n"
    "  -d, --device-name=DEVICE  the device: a built-in name (see -L) or a description file\n"
    "  -A, --all-options         open the device and print what it answers, then close it\n"
    "      --json                machine-readable output\n"
    "      --io-type=TYPE        connection type given to the toolkit (default usb)\n"
    "  -h, --help                this text\n";

// The general text ends in a newline, so the one added here leaves an empty line before the scan
// options.
std::string Usage() {
    return std::string(kUsage) + "\n" + kScanUsage;
}

bool RegisterComponents(std::ostream& err) {
    std::string failed;
    const HRESULT hr = frontend::RegisterDriverComponents(LibraryDirectory(), &failed);
    if (FAILED(hr)) {
        err << "wrenscan: cannot register " << failed << ": " << ResultText(hr) << "\n";
        // Adds a second line only when the registry store has an explanation of its own for this
        // result.
        if (const std::string problem = wren::RegistryStoreProblem(hr); !problem.empty())
            err << "wrenscan: " << problem << "\n";
        return false;
    }
    return true;
}

// Opens through a device record when the name fits one (frontend/components.h).
HRESULT OpenDevice(IWren16* driver, const Options& options) {
    return frontend::OpenDevice(driver, options.device, options.ioType);
}

std::string ToolkitFailureText(IWren16* driver) {
    return frontend::ToolkitFailureText(driver);
}

// The virtual scanner's own list of its built-in devices, from its server through the registry.
int ListDevices(const Options& options, std::ostream& out, std::ostream& err) {
    if (!RegisterComponents(err))
        return kExitFailure;
    wren::ComPtr<IVirtualScannerControl> control;
    HRESULT hr = CoCreateInstance(CLSID_VirtualScannerControl, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IVirtualScannerControl, control.put_void());
    // A failed creation skips the call and leaves its result in hr, so the single check below
    // reports either failure.
    LPWSTR text = nullptr;
    if (SUCCEEDED(hr))
        hr = control->GetBuiltinDevices(&text);
    if (FAILED(hr)) {
        err << "wrenscan: cannot list the virtual scanner's devices: " << ResultText(hr) << "\n";
        return kExitFailure;
    }
    // The text is copied into a string of our own before the buffer, which COM has the caller
    // free, is released.
    const std::string json = wren::Utf16ToUtf8(text);
    CoTaskMemFree(text);
    // With exceptions turned off, malformed JSON gives a discarded value that is no array, so one
    // test covers both broken text and JSON of the wrong shape.
    const nlohmann::json devices = nlohmann::json::parse(json, nullptr, false);
    if (!devices.is_array()) {
        err << "wrenscan: the virtual scanner's device list is not readable\n";
        return kExitFailure;
    }
    if (options.json) {
        out << devices.dump(2) << "\n";
        return kExitSuccess;
    }
    // Entries that are not objects are skipped because value() throws on them. A missing name or
    // summary prints as empty text; one that is not a string throws, and Run reports it.
    for (const auto& device : devices)
        if (device.is_object())
            out << "device `" << device.value("name", "")
                << "' is a virtual scanner: " << device.value("summary", "") << "\n";
    return kExitSuccess;
}

int DescribeDevice(const Options& options, std::ostream& out, std::ostream& err) {
    if (!RegisterComponents(err))
        return kExitFailure;

    wren::ComPtr<IWren16> driver;
    HRESULT hr = CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren16,
                                  driver.put_void());
    if (FAILED(hr)) {
        err << "wrenscan: cannot create the driver: " << ResultText(hr) << "\n";
        return kExitFailure;
    }

    hr = OpenDevice(driver.get(), options);
    if (FAILED(hr)) {
        err << "wrenscan: cannot open device '" << options.device << "': " << ResultText(hr)
            << "\n";
        // The failure text is read before closeDriver, while the driver is still in the state the
        // failed open left it in.
        err << "wrenscan: toolkit failure: " << ToolkitFailureText(driver.get()) << "\n";
        driver->closeDriver();  // a device that was opened before the failure is closed again
        return kExitFailure;
    }

    // The queries need the open device, so the report is complete and printed before the close. If
    // closing then fails, the exit code is a failure although the report is already on out.
    const DeviceReport report = QueryDevice(driver.get(), options.device);
    out << (options.json ? FormatJson(report) : FormatText(report));

    hr = driver->closeDriver();
    if (FAILED(hr)) {
        err << "wrenscan: closing device '" << options.device << "' failed: " << ResultText(hr)
            << "\n";
        return kExitFailure;
    }
    return kExitSuccess;
}

// Accepts the two named types or a decimal number from 1 to 65535, and leaves *ioType alone on
// failure. "9" gives 9; "", "0", "2x" and "70000" are refused.
bool ParseIoType(const std::string& text, unsigned short* ioType) {
    if (text == "usb") {
        *ioType = 1;
        return true;
    }
    if (text == "ip" || text == "network") {
        *ioType = 5;
        return true;
    }
    char* end = nullptr;
    // On overflow strtoul returns the largest unsigned long, which the range check below turns
    // away; end shows whether characters were left over after the digits.
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || value == 0 || value > 0xFFFF)
        return false;
    *ioType = static_cast<unsigned short>(value);
    return true;
}

}  // namespace

// Walks the arguments once from left to right, and a repeated option overwrites its earlier value.
// *error must be empty on entry, because a text in it after ParseScanOption is taken to mean a
// scan option with a bad value.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
    *options = Options{};
    using Command = Options::Command;
    // Repeating the same command is accepted ("-L -L"); only two different ones clash.
    auto setCommand = [&](Command command) {
        if (options->command != Command::None && options->command != command) {
            *error = "-L and -A cannot be combined";
            return false;
        }
        options->command = command;
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the value from "NAME=value" or else from the next argument, whatever that looks
        // like, and moves i onto it. For "--io-type=usb" the name has 9 characters, so substr(10)
        // yields "usb". The short "-d" never matches the long name and so uses the next argument.
        auto value = [&](const std::string& name, std::string* out) {
            if (arg.rfind(name + "=", 0) == 0) {
                *out = arg.substr(name.size() + 1);
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = "option " + arg + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        if (arg == "-h" || arg == "--help") {
            // Help wins at once: it bypasses setCommand, so "-L --help" is no conflict, and the
            // arguments after it are not checked.
            options->command = Command::Help;
            return true;
        } else if (arg == "-L" || arg == "--list-devices") {
            if (!setCommand(Command::ListDevices))
                return false;
        } else if (arg == "-A" || arg == "--all-options") {
            if (!setCommand(Command::AllOptions))
                return false;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "-d" || arg == "--device-name" || arg.rfind("--device-name=", 0) == 0) {
            if (!value("--device-name", &options->device))
                return false;
            // An empty name has to be refused here, since the checks after the loop read an empty
            // device as none given.
            if (options->device.empty()) {
                *error = "the device name is empty";
                return false;
            }
        } else if (arg.rfind("-d", 0) == 0 && arg.size() > 2) {
            // The attached form, "-dNAME". "--depth" does not land here, as its second character
            // is a dash.
            options->device = arg.substr(2);
        } else if (arg == "--io-type" || arg.rfind("--io-type=", 0) == 0) {
            std::string text;
            if (!value("--io-type", &text))
                return false;
            if (!ParseIoType(text, &options->ioType)) {
                *error = "unknown connection type '" + text + "'";
                return false;
            }
        } else if (ParseScanOption(args, &i, &options->scan, error)) {
            // ParseScanOption has left i on the last argument it used, and the loop's increment
            // steps past it.
            continue;
        } else if (!error->empty()) {
            return false;
        } else {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }
    // A device without a command means a scan. Only this path completes the scan request; with -L
    // or -A, scan options are parsed for bad values but their combinations are not checked.
    if (options->command == Command::None) {
        if (options->device.empty()) {
            *error = "nothing to do";
            return false;
        }
        options->command = Command::Scan;
        return CompleteScanRequest(&options->scan, error);
    }
    if (options->command == Command::AllOptions && options->device.empty()) {
        *error = "-A needs a device (-d DEVICE)";
        return false;
    }
    return true;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        Options options;
        std::string error;
        if (!ParseOptions(args, &options, &error)) {
            // Usage goes to err after a mistake but to out when asked for, so redirected output
            // holds no error text.
            err << "wrenscan: " << error << "\n" << Usage();
            return kExitUsage;
        }
        switch (options.command) {
            case Options::Command::Help:
                out << Usage();
                return kExitSuccess;
            case Options::Command::ListDevices:
                return ListDevices(options, out, err);
            case Options::Command::AllOptions:
                return DescribeDevice(options, out, err);
            case Options::Command::Scan:
                return RunScan(options, out, err);
            // A successful ParseOptions has replaced None with Scan or another command, so this
            // case only completes the switch.
            case Options::Command::None:
                break;
        }
        return kExitUsage;
    } catch (const std::exception& e) {
        // Exceptions from the commands end here as a message and an ordinary failure code.
        err << "wrenscan: " << e.what() << "\n";
        return kExitFailure;
    }
}

// What the scan command (scan_job.cpp) uses of the above.
bool RegisterDriverComponents(std::ostream& err) {
    return RegisterComponents(err);
}
HRESULT OpenScanner(IWren16* driver, const Options& options) {
    return OpenDevice(driver, options);
}
std::string ToolkitFailure(IWren16* driver) {
    return ToolkitFailureText(driver);
}

}  // namespace wren::scantool
