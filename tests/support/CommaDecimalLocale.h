#pragma once

#include "tests/support/RunCommand.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tk::test {

// Puts the process's numeric locale (LC_NUMERIC) on one whose decimal separator is a comma, as a
// desktop toolkit does at start for a user of such a language, for as long as the object lives;
// then back as it was. The locale is made once per process with Debian's localedef into a
// temporary folder (the machine need not have any such locale installed), removed at exit.
// active() is false when it could not be made.
class CommaDecimalLocale {
public:
    CommaDecimalLocale()
    {
        const std::string& folder = compiledFolder();
        if (folder.empty())
            return;
        const char* path = std::getenv("LOCPATH");
        savedLocPath_ = path ? std::optional<std::string>(path) : std::nullopt;
        savedLocale_ = std::setlocale(LC_NUMERIC, nullptr);
        ::setenv("LOCPATH", folder.c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, kName) != nullptr;
    }
    ~CommaDecimalLocale()
    {
        if (compiledFolder().empty())
            return;
        // The locale path first: the saved locale may live in the one the test environment names.
        if (savedLocPath_)
            ::setenv("LOCPATH", savedLocPath_->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
        std::setlocale(LC_NUMERIC, savedLocale_.c_str());
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return active_; }

private:
    static constexpr const char* kName = "tk_COMMA.UTF-8";

    // The folder holding the compiled locale, "" when localedef failed.
    static const std::string& compiledFolder()
    {
        struct Compiled {
            Compiled()
            {
                std::error_code error;
                auto base = std::filesystem::temp_directory_path(error);
                if (error)
                    return;
                std::string pattern = (base / "tk-locale-XXXXXX").string();
                if (!::mkdtemp(pattern.data()))
                    return;
                made = pattern;
                std::ofstream(made + "/source") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\ngrouping 3;3\nEND LC_NUMERIC\n";
                std::string output;
                // It warns of the categories the source leaves out (exit status 1) and writes the rest.
                int status = runCommand("localedef -c -i '" + made + "/source' -f UTF-8 '" + made + "/" + kName + "'", output);
                if (status <= 1 && std::filesystem::exists(made + "/" + kName + "/LC_NUMERIC"))
                    folder = made;
            }
            ~Compiled()
            {
                std::error_code ignored;
                if (!made.empty())
                    std::filesystem::remove_all(made, ignored);
            }
            std::string made, folder;
        };
        static Compiled compiled;
        return compiled.folder;
    }

    bool active_ = false;
    std::string savedLocale_;
    std::optional<std::string> savedLocPath_;
};

} // namespace tk::test
