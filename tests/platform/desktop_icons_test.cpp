// Icons at the widget edge: the sandbox's desktop entries name a themed icon
// (red), an image file (green), or none; the fallback is blue.
#include "DesktopSandbox.h"

#include "platform/desktop/icons.h"
#include "platform/text.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace mildas::desktop;
using mildas::test::DesktopSandbox;
using mildas::test::Sandbox;

namespace {

const mildas::test::DesktopSandbox* sandbox = nullptr;

void WriteSolidPng(const std::filesystem::path& file, Qt::GlobalColor colour) {
    std::filesystem::create_directories(file.parent_path());
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG")) << file;
}

QIcon Solid(Qt::GlobalColor colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The colour in the middle of the icon drawn at 32 x 32, or "null".
std::string Colour(const QIcon& icon) {
    if (icon.isNull()) {
        return "null";
    }
    return QColor(icon.pixmap(32, 32).toImage().pixel(16, 16)).name().toStdString();
}

const std::string Red = "#ff0000", Green = "#00ff00", Blue = "#0000ff";

std::string Cp932(const std::string& utf8) {
    return mildas::text::FromUtf8Exact(utf8).value_or(std::string());
}

std::string MakeDocument(const std::string& name, std::string_view content) {
    const std::filesystem::path dir = Sandbox().root() / "icon docs 文書";
    std::filesystem::create_directories(dir);
    DesktopSandbox::Write(dir / name, content);
    return (dir / name).string();
}

class Icons : public ::testing::Test {
  protected:
    void SetUp() override {
        SetFallbackIcon(Solid(Qt::blue));
        ClearIconCache();
    }
};

} // namespace

const mildas::test::DesktopSandbox& mildas::test::Sandbox() {
    return *sandbox;
}

TEST_F(Icons, documentIcon_isTheIconOfItsDefaultApplication) {
    EXPECT_EQ(Colour(DocumentIcon(MakeDocument("letter.txt", "hello\n"))), Red);
    EXPECT_EQ(Colour(DocumentIcon(MakeDocument("photo.png", "\x89PNG\r\n\x1a\n"))), Green);
}

TEST_F(Icons, documentIcon_fallsBackWithoutFileAssociationOrIcon) {
    const std::string cases[] = {
        Sandbox().path("nowhere/gone.txt"),                            // no file
        MakeDocument("data.blob", std::string("\x00\x01\x02\xff", 4)), // no association
        MakeDocument("table.csv", "a,b\n1,2\n"),                       // application without icon
    };
    for (const std::string& path : cases) {
        EXPECT_EQ(Colour(DocumentIcon(path)), Blue) << path;
    }
}

TEST_F(Icons, documentIcon_asksForTheFileEachTime) {
    const std::string document = MakeDocument("draft.txt", "draft\n");
    ASSERT_EQ(Colour(DocumentIcon(document)), Red);

    std::filesystem::remove(document);
    EXPECT_EQ(Colour(DocumentIcon(document)), Blue);

    DesktopSandbox::Write(document, "back\n");
    EXPECT_EQ(Colour(DocumentIcon(document)), Red);
}

TEST_F(Icons, programIcon_isTheIconOfTheDesktopEntryThatRunsIt) {
    struct Case {
        std::string program;
        std::string colour;
    };
    const Case cases[] = {
        {Sandbox().path("bin/gio-recorder"), Red},      // themed icon
        {Sandbox().path("bin/viewer-recorder"), Green}, // icon file
        {"viewer-recorder", Green},                     // a bare name, found on PATH
        {"notepad.exe", Red},                           // stands for the text editor
        {Sandbox().path("bin/plain-recorder"), Blue},   // its entry has no icon
        {Sandbox().path("bin/path-recorder"), Blue},    // no entry runs it
        {Sandbox().path("bin/deleted-tool"), Blue},     // no file
        {MakeDocument("tool.txt", "x"), Blue},          // a document, not a program
        {"", Blue},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Colour(ProgramIcon(Cp932(c.program))), c.colour) << c.program;
    }
}

int main(int argc, char** argv) {
    const mildas::test::DesktopSandbox desktop;
    sandbox = &desktop;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const QGuiApplication app(argc, argv);
    WriteSolidPng(desktop.root() / "data/green.png", Qt::green);
    WriteSolidPng(desktop.root() / "data/icons/hicolor/32x32/apps/mildas-red.png", Qt::red);
    DesktopSandbox::Write(desktop.root() / "data/icons/hicolor/index.theme",
                          "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
                          "[32x32/apps]\nSize=32\nContext=Applications\nType=Fixed\n");
    // What a desktop session's platform theme provides; the offscreen
    // platform names no icon theme and searches no XDG directory.
    QIcon::setThemeSearchPaths({QString::fromStdString(desktop.path("data/icons")),
                                QString::fromStdString(desktop.path("system-data/icons"))});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
