/*
 * Tests saving pictures into a Photos folder under an overridden device home. Each save writes a
 * new IMG_NNNN.png, numbered one above the highest number already there. Threads saving at once
 * never get the same name, and failures come back as POSIX errors. The fixture makes a fresh
 * mkdtemp directory for each test and points the device home at it. The background form of saving
 * calls its completion on the main run loop, which the test spins until that happens.
 */
#include "platform/ui/PhotoAlbum.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/ImageContext.h"
#include "../foundation/RunLoopTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

using namespace pf;

namespace {

class PhotoAlbumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "photo-album-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the real path.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        device_ = pattern;
        setDeviceHomeDirectoryOverride(device_);
    }
    void TearDown() override
    {
        setDeviceHomeDirectoryOverride("");
        std::filesystem::remove_all(device_);
    }
    // A 3 x 2 picture, one colour.
    static std::shared_ptr<Image> picture(const Color& colour)
    {
        ImageContext context(Size { 3, 2 }, false, 1);
        context.context().setFillColor(colour);
        context.context().fillRect(Rect(0, 0, 3, 2));
        return context.image();
    }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(device_ + "/Photos"))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string device_;
};

TEST_F(PhotoAlbumTest, EachPictureIsANewPNGFileOfItsOwn)
{
    Error error;
    auto first = PhotoAlbum::saveImage(*picture(Color::red()), &error);
    auto second = PhotoAlbum::saveImage(*picture(Color::blue()), &error);
    ASSERT_TRUE(first && second) << error.localizedDescription();
    // Numbers are padded to four digits and start at 1 in an empty album.
    EXPECT_EQ(*first, device_ + "/Photos/IMG_0001.png");
    EXPECT_EQ(*second, device_ + "/Photos/IMG_0002.png");
    EXPECT_EQ(files(), (std::vector<std::string> { "IMG_0001.png", "IMG_0002.png" })) << "nothing else is left";
    auto read = Image::imageWithContentsOfFile(*second);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pixelWidth(), 3);
    EXPECT_EQ(read->pixelAt(2, 1), Color::blue());
}

TEST_F(PhotoAlbumTest, NumbersFollowThePicturesAlreadyThere)
{
    createDirectoryWithParents(device_ + "/Photos");
    // The result of 42 shows that 41 is the highest number counted. IMG_x, notes.txt and the
    // eleven-digit name do not raise it, and 7 is lower anyway.
    for (const char* name : { "IMG_0041.png", "IMG_7.png", "IMG_x.png", "notes.txt", "IMG_99999999999.png" })
        ASSERT_TRUE(writeFileAtomically(device_ + "/Photos/" + name, std::string("x")));
    auto saved = PhotoAlbum::saveImage(*picture(Color::red()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, device_ + "/Photos/IMG_0042.png");
    // The file already holding 41 keeps its content.
    EXPECT_EQ(pf::stringFromData(*readFile(device_ + "/Photos/IMG_0041.png")), "x") << "never overwritten";
}

TEST_F(PhotoAlbumTest, AppsSavingAtOnceNeverShareAName)
{
    constexpr int kApps = 6;
    std::vector<std::optional<std::string>> saved(kApps);
    std::vector<std::thread> apps;
    for (int i = 0; i < kApps; ++i)
        apps.emplace_back([&saved, i] { saved[i] = PhotoAlbum::saveImage(*picture(Color::green())); });
    for (auto& app : apps)
        app.join();
    std::set<std::string> names;
    for (const auto& path : saved) {
        ASSERT_TRUE(path);
        names.insert(*path);
    }
    // Six different paths and six files on disk mean that no save overwrote another.
    EXPECT_EQ(names.size(), size_t(kApps));
    EXPECT_EQ(files().size(), size_t(kApps));
}

TEST_F(PhotoAlbumTest, AFolderThatCannotBeWrittenGivesAnError)
{
    // A regular file at the Photos path stops the folder from being created.
    ASSERT_TRUE(writeFileAtomically(device_ + "/Photos", std::string("a file where the album should be")));
    Error error;
    EXPECT_FALSE(PhotoAlbum::saveImage(*picture(Color::red()), &error));
    EXPECT_EQ(error.domain, kPOSIXErrorDomain);
    EXPECT_NE(error.code, 0);
    EXPECT_NE(error.localizedDescription().find("photo album"), std::string::npos) << error.localizedDescription();
}

TEST_F(PhotoAlbumTest, SavingInTheBackgroundReportsOnTheMainThread)
{
    struct Case {
        bool albumUsable;
        bool expectError;
    };
    for (Case c : { Case { true, false }, Case { false, true } }) {
        SCOPED_TRACE(c.albumUsable);
        // Removing what the last case left makes numbering start again at IMG_0001 and clears any
        // blocking file.
        std::filesystem::remove_all(device_ + "/Photos");
        if (!c.albumUsable) {
            ASSERT_TRUE(writeFileAtomically(device_ + "/Photos", std::string("in the way")));
        }
        auto image = picture(Color::red());
        bool called = false;
        bool onMain = false;
        std::optional<Error> reported;
        std::shared_ptr<Image> reportedImage;
        PhotoAlbum::saveImage_completion(image, [&](const std::shared_ptr<Image>& saved, const std::optional<Error>& error) {
            called = true;
            // Run loops are compared by identity to tell whether the completion ran on the main
            // thread.
            onMain = &RunLoop::current() == &RunLoop::main();
            reported = error;
            reportedImage = saved;
        });
        // The main loop is spun until the completion has been called, and the check fails if
        // runMainLoopUntil gives up.
        ASSERT_TRUE(pf::test::runMainLoopUntil([&] { return called; }));
        EXPECT_TRUE(onMain);
        // The completion receives the same image object that was passed in.
        EXPECT_EQ(reportedImage, image);
        EXPECT_EQ(reported.has_value(), c.expectError);
        if (c.albumUsable) {
            EXPECT_EQ(files(), (std::vector<std::string> { "IMG_0001.png" }));
        }
    }
    std::filesystem::remove(device_ + "/Photos");
}

} // namespace
