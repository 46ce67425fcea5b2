#pragma once

#include <locale.h>
#include <string>

namespace pf {

// The C locale, for the C library's conversions that follow the process locale (printf's and
// strtod's decimal point, strftime's names, libplist's reals): what a peer or a file reads is
// written and read in the C locale's form, whatever locale the program or a toolkit has set.
// Made once, never freed.
locale_t cLocale();

// The C library's text for an errno value as the C locale has it ("Permission denied"), whatever
// language the process locale names: the messages and logs it goes into are written in English.
// Safe on any thread.
std::string systemErrorText(int code);

// Puts the calling thread on the C locale for as long as the object lives, then back on the
// locale it had (the process locale, or a thread locale of its own). Other threads are untouched.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(cLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

} // namespace pf
