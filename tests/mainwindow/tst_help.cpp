// The help as the program carries it: every page of the help folder is in the
// program's resources and reachable from the contents page, and every link
// between pages leads to a page and an anchor that exist.

#include "mainwindow/Start.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Walks the help breadth-first from mildas.html, reading every page's text from the resources and
// checking each link's target and anchor on the way. The help folder on disk supplies only the
// list of file names, which is compared at the end with the set of pages the walk reached.
class HelpTest final : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void pages_areInResources_reachable_andLinksResolve();
};

namespace {

// A file that can't be opened gives the same empty string as an empty file, so callers treat
// either as a missing page.
QString Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

} // namespace

void HelpTest::pages_areInResources_reachable_andLinksResolve() {
    // Creating the main window registers the program's resources.
    mildas::ui::TStartUp window;

    const QDir source(QStringLiteral(MILDAS_HELP_DIR));
    const QStringList pages = source.entryList({QStringLiteral("*.html")}, QDir::Files);
    QVERIFY(pages.contains(QStringLiteral("mildas.html")));

    // Group 1 is the page and group 3 the anchor: "a.html#b" gives "a.html" and "b", while "#b"
    // leaves group 1 empty and means the current page. A colon before any "#" prevents a match, so
    // links with a scheme such as mailto: are skipped.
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
            // A target is marked when queued, not when read, so pages that link to each other
            // enter the queue once and the loop ends.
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

QTEST_MAIN(HelpTest)
#include "tst_help.moc"
