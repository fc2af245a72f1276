/*
 * Answers locale queries from the environment's locale name, which is the first non-empty one of
 * LC_ALL, LC_CTYPE and LANG, or "C" when none is set. The name is split into language and country,
 * and these count only when the C library can load their UTF-8 locale. The code page answer is a
 * fixed "UTF-8" and needs no lookup.
 */
#include "win/WinLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace
{

std::string EnvironmentLocaleName()
{
    // LC_ALL overrides LC_CTYPE, which overrides LANG; an empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
    {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

bool IsInstalled(const std::string& name)
{
    // Creating and then freeing a locale object tests whether it is installed without changing the
    // thread's or the process's current locale.
    locale_t handle = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (handle == static_cast<locale_t>(nullptr))
        return false;
    freelocale(handle);
    return true;
}

// Splits "ll_CC.codeset@modifier" into its language and country; both empty for names such
// as "C" or "POSIX" and for locales that are not installed.
void LanguageAndCountry(std::string& language, std::string& country)
{
    language.clear();
    country.clear();
    const std::string name = EnvironmentLocaleName();
    const size_t underscore = name.find('_');
    // "C", "POSIX" and a name that begins with '_' have no language.
    if (underscore == std::string::npos || underscore == 0)
        return;
    const size_t countryEnd = name.find_first_of(".@", underscore + 1);
    language = name.substr(0, underscore);
    // For "de_AT.ISO-8859-1@euro" this gives "de" and "AT", and then "de_AT.UTF-8" is tried.
    country = name.substr(underscore + 1,
                          countryEnd == std::string::npos ? std::string::npos : countryEnd - underscore - 1);
    // The locale counts only when its UTF-8 form, the one this system converts with, exists.
    if (country.empty() || !IsInstalled(language + "_" + country + ".UTF-8"))
    {
        language.clear();
        country.clear();
    }
}

} // namespace

size_t WinGetSystemDefaultLocaleInfo(WinLocaleInfo kind, char* buffer, size_t size)
{
    std::string language;
    std::string country;
    std::string answer;
    switch (kind)
    {
    case WinLocaleInfo::EnglishLanguageName:
        LanguageAndCountry(language, country);
        answer = language;
        break;
    case WinLocaleInfo::AbbreviatedCountryName:
        LanguageAndCountry(language, country);
        answer = country;
        break;
    case WinLocaleInfo::AnsiCodePage:
        answer = "UTF-8";
        break;
    }
    // The length counts the terminator, so "en" needs a size of 3 and returns 3.
    if (answer.empty() || buffer == nullptr || answer.size() + 1 > size)
        return 0;
    std::memcpy(buffer, answer.c_str(), answer.size() + 1);
    return answer.size() + 1;
}
