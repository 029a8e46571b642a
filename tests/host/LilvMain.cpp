#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The plug-ins the lilv host loads must not see the real home folder: the plug-in keeps its presets and settings under
// the application-data folder. Both go to a temporary folder for this process, and the update check stays off.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    std::string pattern = (std::filesystem::temp_directory_path() / "karsvel-lilv-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;
    const std::filesystem::path home(pattern);
    setenv("HOME", home.c_str(), 1);
    setenv("KARSVEL_APPDATA_ROOT", (home / "appdata").c_str(), 1);
    setenv("KARSVEL_UPDATE_CHECK", "off", 1);

    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
