// Linked into every test program: a program run directly (not by CTest) gets the environment CTest
// would give it (cmake/Targets.cmake, TK_TEST_ENVIRONMENT), so that it finds the source tree and
// keeps its data homes inside the build folder. A variable already set is left as it is.
//
// Then the program's process locale is set from the environment, as a desktop toolkit sets it at
// start: the test locale (a decimal comma and Turkish case rules), or the one TK_TEST_LOCALE names.
// The locale a shell already names (LC_ALL=C.UTF-8 or en_US.UTF-8 on many desktops and in
// containers) is not taken: the run would then write a decimal point and lower-case an I as
// English does, and code that follows the locale would pass unnoticed. Another locale is a choice
// made on purpose, by that variable alone: any locale compiled into the test locales' folder. A
// name not there leaves the program in the C locale, which the test environment's own check
// (TestEnvironment in test_platform_foundation) fails.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor(101))) void setDirectRunEnvironment()
{
    const std::string source = TK_DIRECT_RUN_SOURCE_DIR;
    const std::string build = TK_DIRECT_RUN_BUILD_DIR;
    const std::string data = build + "/test-data-home";
    ::setenv("TK_SOURCE_DIR", source.c_str(), 0);
    ::setenv("TK_BUILD_DIR", build.c_str(), 0);
    ::setenv("XDG_DATA_HOME", data.c_str(), 0);
    ::setenv("TISKAVERUN_HOME", (data + "/tiskaverun").c_str(), 0);
    ::setenv("PF_DEVICE_HOME", (data + "/pf-device").c_str(), 0);
    ::setenv("LOCPATH", TK_DIRECT_RUN_LOCALE_DIR, 0);
    const char* chosen = std::getenv("TK_TEST_LOCALE");
    ::setenv("LC_ALL", chosen && *chosen ? chosen : TK_DIRECT_RUN_LOCALE, 1);
    if (!std::setlocale(LC_ALL, "")) {
        // Glibc's locale sources name a locale without its character set: "fa_IR" and "UTF-8" of
        // "fa_IR.UTF-8".
        const std::string name = std::getenv("LC_ALL"), folder = std::getenv("LOCPATH");
        const size_t dot = name.find('.');
        const std::string source = name.substr(0, dot), charset = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
        std::fprintf(stderr,
                     "test environment: the locale \"%s\" is not in \"%s\"; running in the C locale "
                     "(localedef -i %s -f %s '%s/%s' adds it)\n",
                     name.c_str(), folder.c_str(), source.c_str(), charset.c_str(), folder.c_str(), name.c_str());
    }
}

} // namespace
