#pragma once
// The operator texts' language for a test, installed as the workstation
// installs it at its start: the one the settings file names (`[Main]
// Language=`), from the catalogue built beside the programs (KLB_BUILD_DIR,
// which ctest sets). The translator must live as long as what the test shows.

#include "platform/Language.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTranslator>

#include <cstdlib>
#include <string>

namespace klbtest {

inline ::testing::AssertionResult InstallBuiltLanguage(const std::string& settingsPath, QTranslator& translator)
{
    const char* build = std::getenv("KLB_BUILD_DIR");
    if (!build) return ::testing::AssertionFailure() << "KLB_BUILD_DIR must name the build folder (ctest sets it)";
    if (!klb::InstallLanguage(settingsPath, QString::fromUtf8(build), translator))
        return ::testing::AssertionFailure()
               << "the language of " << settingsPath << " was not installed from " << build;
    return ::testing::AssertionSuccess();
}

}  // namespace klbtest
