// The README's pictures: each one it shows is in docs/images, and docs/images holds no picture the
// README does not show (a dropped picture must not linger, a kept one must not dangle).
#include "ResourceFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace {

TEST(DocsPictures, TheReadmeShowsExactlyThePicturesOfDocsImages)
{
    const std::filesystem::path root = content_test::resourcesDir().parent_path();
    const std::string readme = content_test::readFile(root / "README.md");
    ASSERT_FALSE(readme.empty());
    std::set<std::string> shown;
    const std::regex picture(R"(\]\(docs/images/([^)]+)\))");
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), picture); it != std::sregex_iterator(); ++it)
        shown.insert((*it)[1].str());
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(root / "docs" / "images"))
        present.insert(entry.path().filename().string());
    EXPECT_EQ(shown, present);
}

} // namespace
