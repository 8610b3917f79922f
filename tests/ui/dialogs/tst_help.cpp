// The help as the program carries it: every page of the help folder is in the
// program's resources and reachable from the contents page, every link
// between pages leads to a page and an anchor that exist, and no line break
// of a page's source shows as a stray space inside Japanese text.

#include "ui/dialogs/HelpWindow.h"
#include "ui/window/Start.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>

class HelpTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void pages_areInResources_reachable_andLinksResolve();
    void pages_noStraySpaceInJapaneseText();
};

namespace {

QString Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

// A character of Japanese text: kana, kanji, CJK punctuation and the full-
// and half-width forms. The browser puts a space where the source breaks a
// line between two of them.
bool Japanese(QChar c) {
    return c.unicode() >= 0x2E80;
}

// Where text has a run of white space with a Japanese character on each
// side: the two characters, as "XY", with the position.
QList<std::pair<QString, qsizetype>> GapsBetweenJapanese(const QString& text,
                                                         const QString& spaces) {
    QList<std::pair<QString, qsizetype>> gaps;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (!spaces.contains(text.at(i)) || spaces.contains(text.at(i - 1))) {
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && spaces.contains(text.at(end))) {
            ++end;
        }
        if (end < text.size() && Japanese(text.at(i - 1)) && Japanese(text.at(end))) {
            gaps.append({QString(text.at(i - 1)) + text.at(end), i});
        }
        i = end;
    }
    return gaps;
}

} // namespace

void HelpTest::pages_areInResources_reachable_andLinksResolve() {
    // Creating the main window registers the program's resources.
    mildas::ui::TStartUp window;

    const QDir source(QStringLiteral(MILDAS_HELP_DIR));
    const QStringList pages = source.entryList({QStringLiteral("*.html")}, QDir::Files);
    QVERIFY(pages.contains(QStringLiteral("mildas.html")));

    const QRegularExpression href(QStringLiteral("href=\"([^\"#:]*)(#([^\"]*))?\""));
    const QRegularExpression anchor(QStringLiteral("name=\"([^\"]+)\""));
    QSet<QString> reached{QStringLiteral("mildas.html")};
    QStringList queue{QStringLiteral("mildas.html")};
    while (!queue.isEmpty()) {
        const QString page = queue.takeFirst();
        const QString text = Read(QStringLiteral(":/help/") + page);
        QVERIFY2(!text.isEmpty(), qPrintable(page + QStringLiteral(" is not in the resources")));
        for (const auto& m : href.globalMatch(text)) {
            const QString target = m.captured(1).isEmpty() ? page : m.captured(1);
            const QString targetText = Read(QStringLiteral(":/help/") + target);
            QVERIFY2(!targetText.isEmpty(),
                     qPrintable(page + QStringLiteral(" links to missing ") + target));
            if (!m.captured(3).isEmpty()) {
                QSet<QString> names;
                for (const auto& a : anchor.globalMatch(targetText)) {
                    names.insert(a.captured(1));
                }
                QVERIFY2(names.contains(m.captured(3)),
                         qPrintable(page + QStringLiteral(" links to missing anchor ") + target +
                                    QLatin1Char('#') + m.captured(3)));
            }
            if (!reached.contains(target)) {
                reached.insert(target);
                queue.append(target);
            }
        }
    }
    for (const QString& page : pages) {
        QVERIFY2(reached.contains(page),
                 qPrintable(page + QStringLiteral(" is not reachable from the contents")));
    }
}

void HelpTest::pages_noStraySpaceInJapaneseText() {
    mildas::ui::TStartUp window;
    mildas::ui::THelpWindow help;
    const QDir source(QStringLiteral(MILDAS_HELP_DIR));
    const QStringList pages = source.entryList({QStringLiteral("*.html")}, QDir::Files);
    QVERIFY(pages.size() >= 7);
    // A block's tag ends a run of text; an inline tag does not.
    const QRegularExpression block(QStringLiteral(
        "</?(p|h[1-6]|li|ul|ol|dl|dt|dd|div|br|hr|table|tr|td|th|pre|blockquote|html|head|"
        "body|title|meta)\\b[^>]*>"));
    const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    for (const QString& page : pages) {
        const QString html = Read(source.filePath(page));
        QVERIFY2(!html.isEmpty(), qPrintable(page));
        // The source never breaks a line between two Japanese characters,
        // nor across a tag between them.
        QString text = html;
        text.replace(block, QStringLiteral("|"));
        text.remove(tag);
        for (const auto& [pair, at] : GapsBetweenJapanese(text, QStringLiteral(" \t\n\r"))) {
            const QString gap = text.mid(at, text.indexOf(pair.at(1), at) - at);
            QVERIFY2(!gap.contains(QLatin1Char('\n')),
                     qPrintable(page + QStringLiteral(": line break in ") + pair +
                                QStringLiteral(" near \"") + text.mid(at - 12, 24).simplified() +
                                QLatin1Char('"')));
        }
        // What the help window shows has a space between two Japanese
        // characters only where the source has one on the same line.
        help.HelpBrowser->setSource(QUrl(QStringLiteral("qrc:/help/") + page));
        const QString shown = help.HelpBrowser->toPlainText();
        QVERIFY2(!shown.isEmpty(), qPrintable(page));
        for (const auto& [pair, at] : GapsBetweenJapanese(shown, QStringLiteral(" "))) {
            const QString intended = QString(pair.at(0)) + QLatin1Char(' ') + pair.at(1);
            QVERIFY2(text.contains(intended) ||
                         text.contains(QString(pair.at(0)) + QStringLiteral("&nbsp;") + pair.at(1)),
                     qPrintable(page + QStringLiteral(": stray space in \"") +
                                shown.mid(at - 12, 24).simplified() + QLatin1Char('"')));
        }
    }
}

QTEST_MAIN(HelpTest)
#include "tst_help.moc"
