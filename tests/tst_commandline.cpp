#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <optional>
#include <unistd.h>

#include <sys/stat.h>

#include "app/CommandLineOptions.h"
#include "app/ManPage.h"
#include "app/TabSeparated.h"
#include "fakes/FakeNotificationServer.h"
#include "model/FeedSubscriber.h"
#include "support/HttpTestServer.h"
#include "support/ProgramRun.h"
#include "support/StoreFixture.h"
#include "support/TestSupport.h"

using namespace TestSupport;

namespace {

struct Entry
{
    QString guid;
    QString title;
    QString date; // as the dump gives it
};

// An RSS 2.0 document with its entries (and, in the text of the first, two sub-links).
QByteArray feedDocument(const QList<Entry> &entries)
{
    QByteArray xml = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Server News</title>"
                     "<link>http://news.example.org/</link><generator>Brevlin test server</generator>\n";
    for (const Entry &entry : entries) {
        const QDateTime date = QDateTime::fromString(entry.date, Qt::ISODate);
        xml += "<item><title>" + entry.title.toUtf8() + "</title><guid>" + entry.guid.toUtf8()
            + "</guid><link>http://news.example.org/" + entry.guid.toUtf8() + "</link><author>desk@example.org"
            + "</author><pubDate>" + date.toString(Qt::RFC2822Date).toUtf8() + "</pubDate><description>"
            + "&lt;p&gt;About " + entry.title.toUtf8() + ": http://more.example.org/" + entry.guid.toUtf8()
            + "&lt;/p&gt;</description></item>\n";
    }
    return xml + "</channel></rss>\n";
}

const QList<Entry> firstEntries{
    {"n1", "Oldest story", "2026-03-01T08:00:00Z"},
    {"n2", "Middle story", "2026-03-02T08:30:00Z"},
    {"n3", "Newest story", "2026-03-03T09:15:00Z"},
};
// How much a notification server answers.
enum class Answers { Everything, Nothing, Capabilities };

const QList<Entry> laterEntries{
    {"n4", "Later story", "2026-03-04T10:00:00Z"},
    {"n5", "Latest story", "2026-03-05T11:45:30Z"},
};

} // namespace

Q_DECLARE_METATYPE(Answers)

// The program's command line, through the real binary against temporary folders.
class tst_CommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badInput_data();
    void badInput();
    void helpAndVersion();
    void manPageText_data();
    void manPageText();
    void manPageNamesEveryCommand();
    void addAndList();
    void editFeed();
    void editCredentials_data();
    void editCredentials();
    void remove();
    void preferences_data();
    void preferences();
    void opmlImportAndExport();
    void hostileOpmlAddsNothing_data();
    void hostileOpmlAddsNothing();
    void oversizedOpmlIsRefused_data();
    void oversizedOpmlIsRefused();
    void opmlImportAddsOnlyWebFeeds();
    void unusableStore_data();
    void unusableStore();
    void editingCommandsFetchNothing();
    void checkOnceAndDump();
    void checkOnceReportsWhatIsNoFeed();
    void checkOnceStopsOnSignal();
    void checkOnceAnnouncesQuietlyAndPromptly_data();
    void checkOnceAnnouncesQuietlyAndPromptly();
    void printMenu();
    void trayProgramQuitsInOrderOnSignal();
    void trayProgramWithoutItsPlugin();
    void headless_data();
    void headless();
    void discover_data();
    void discover();
    void unwritablePreferences_data();
    void unwritablePreferences();
    void optionValuesAreTakenAsTheyStand_data();
    void optionValuesAreTakenAsTheyStand();
    void passwordFromStandardInput_data();
    void passwordFromStandardInput();
    void credentialsLeaveTheAddress_data();
    void credentialsLeaveTheAddress();
    void credentialsNeverShow();
    void comparableAddresses_data();
    void comparableAddresses();
    void spellingsOfOneAddressAreOneSubscription();
    void fieldsStayOnOneLine_data();
    void fieldsStayOnOneLine();
    void listShowsEachFeedOnOneLine();
};

void tst_CommandLine::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // a part of the one line on standard error

    const QString missing = QDir::tempPath() + QStringLiteral("/no-such-file.opml");
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "unknown option '--frobnicate'";
    QTest::newRow("single-dash option") << QStringList{"-x"} << 2 << "unknown option '-x'";
    QTest::newRow("stray word") << QStringList{"list"} << 2 << "unexpected argument 'list'";
    QTest::newRow("missing URL") << QStringList{"--add"} << 2 << "--add needs a URL";
    QTest::newRow("set without value") << QStringList{"--set", "Check Interval"} << 2
                                       << "--set needs a KEY and a VALUE";
    QTest::newRow("missing file") << QStringList{"--import-opml"} << 2 << "--import-opml needs a FILE";
    QTest::newRow("two commands") << QStringList{"--list", "--dump-json"} << 2
                                  << "--list and --dump-json cannot be combined";
    QTest::newRow("modifier of another command")
        << QStringList{"--list", "--recent"} << 2 << "--recent goes only with --add";
    QTest::newRow("modifier alone") << QStringList{"--name", "x"} << 2 << "--name goes only with --add";
    QTest::newRow("value for a flag") << QStringList{"--list=all"} << 2 << "--list does not take '='";
    QTest::newRow("not a URL") << QStringList{"--add", "just some words"} << 2
                               << "'just some words' is not a feed address";
    QTest::newRow("URL without host") << QStringList{"--add", "http://"} << 2 << "is not a feed address";
    QTest::newRow("scheme we cannot fetch")
        << QStringList{"--add", "ftp://example.org/feed.xml"} << 2 << "is not a feed address";
    QTest::newRow("rewrite gives no URL")
        << QStringList{"--add", "feedexample.org"} << 2 << "'feedexample.org' is not a feed address";
    QTest::newRow("two passwords") << QStringList{"--add", "https://a.example.org/", "--password", "x",
                                                  "--password-stdin"}
                                   << 2 << "--password and --password-stdin cannot be combined";
    QTest::newRow("password from input for another command")
        << QStringList{"--list", "--password-stdin"} << 2 << "--password-stdin goes only with --add or --edit";
    QTest::newRow("edit's password in the arguments")
        << QStringList{"--edit", "News", "--password", "x"} << 2 << "--password goes only with --add";
    QTest::newRow("edit's empty login with a password")
        << QStringList{"--edit", "News", "--login", "", "--password-stdin"} << 2
        << "an empty --login clears the password; --password-stdin cannot be combined with it";
    QTest::newRow("unknown preference") << QStringList{"--set", "Check interval", "60"} << 2
                                        << "no preference is called 'Check interval'";
    QTest::newRow("edit that changes nothing")
        << QStringList{"--edit", "News"} << 2
        << "--edit needs one of --name, --login, --password-stdin, --notify, --interval or --recent";
    const QString interval = QStringLiteral("--interval takes a number of seconds from 30 to 604800, or auto, not ");
    QTest::newRow("interval below 30 s") << QStringList{"--edit", "News", "--interval", "29"} << 2 << interval + "'29'";
    QTest::newRow("interval beyond a week")
        << QStringList{"--edit", "News", "--interval", "604801"} << 2 << interval + "'604801'";
    QTest::newRow("interval not a number")
        << QStringList{"--edit", "News", "--interval", "1e3"} << 2 << interval + "'1e3'";
    QTest::newRow("interval negative") << QStringList{"--edit", "News", "--interval", "-60"} << 2 << interval + "'-60'";
    QTest::newRow("notify neither yes nor no")
        << QStringList{"--edit", "News", "--notify", "maybe"} << 2 << "--notify takes yes or no, not 'maybe'";
    QTest::newRow("edit's recent without a value")
        << QStringList{"--edit", "News", "--recent"} << 2 << "--recent needs yes or no";
    QTest::newRow("add's recent with a value") << QStringList{"--add", "https://a.example.org/", "--recent", "yes"} << 2
                                               << "--recent takes no value with --add ('yes')";
    QTest::newRow("interval for another command") << QStringList{"--add", "https://a.example.org/", "--interval", "60"}
                                                  << 2 << "--interval goes only with --edit";
    QTest::newRow("edit of no feed") << QStringList{"--edit", "News", "--notify", "no"} << 1
                                     << "no feed has the URL or name 'News'";
    QTest::newRow("discover without URL") << QStringList{"--discover"} << 2 << "--discover needs a URL";
    QTest::newRow("discover a file") << QStringList{"--discover", "file:///etc/passwd"} << 2
                                     << "'file:///etc/passwd' is not an http or https address";
    QTest::newRow("discover words") << QStringList{"--discover", "example dot org"} << 2
                                    << "'example dot org' is not an http or https address";
    QTest::newRow("get unknown preference")
        << QStringList{"--get", "Volume"} << 2 << "no preference is called 'Volume'";
    QTest::newRow("real preference, word")
        << QStringList{"--set", "Check Interval", "often"} << 2 << "'Check Interval' takes a number, not 'often'";
    QTest::newRow("real preference, infinite")
        << QStringList{"--set", "Check Interval", "inf"} << 2 << "takes a number";
    QTest::newRow("integer preference, real")
        << QStringList{"--set", "Show Top Entries Count", "2.5"} << 2 << "takes a whole number, not '2.5'";
    QTest::newRow("integer preference, too big")
        << QStringList{"--set", "Maximum Entry History Count", "99999999999"} << 2 << "takes a whole number";
    QTest::newRow("boolean preference, word")
        << QStringList{"--set", "Growl Click Action", "maybe"} << 2 << "takes true, false, 1 or 0, not 'maybe'";
    QTest::newRow("unreadable file") << QStringList{"--import-opml", missing} << 1 << "cannot read " + missing;
    QTest::newRow("folder for a file") << QStringList{"--import-opml", QDir::tempPath()} << 1 << "is a folder";
    QTest::newRow("a feed, not OPML") << QStringList{"--import-opml", testDataPath("opml/not-opml.xml")} << 1
                                      << "not an OPML document (its root element is <rss>)";
    QTest::newRow("HTML, not OPML") << QStringList{"--import-opml", testDataPath("xml/html-page.html")} << 1
                                    << "not an OPML document";
    QTest::newRow("billion laughs") << QStringList{"--import-opml", testDataPath("opml/billion-laughs.opml")} << 1
                                    << "declares XML entities";
    QTest::newRow("billion laughs in UTF-16")
        << QStringList{"--import-opml", testDataPath("opml/billion-laughs-utf16.opml")} << 1 << "declares XML entities";
    QTest::newRow("external entity") << QStringList{"--import-opml", testDataPath("opml/external-entity.opml")} << 1
                                     << "declares XML entities";
    QTest::newRow("no such feed") << QStringList{"--remove", "Nothing Here"} << 1
                                  << "no feed has the URL or name 'Nothing Here'";
    QTest::newRow("unwritable export") << QStringList{"--export-opml", "/proc/brevlin.opml"} << 1
                                       << "cannot write /proc/brevlin.opml";
}

void tst_CommandLine::badInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    TemporaryHome home;
    const Outcome outcome = runProgram(arguments);
    QVERIFY2(outcome.finished, qPrintable(describe(outcome)));
    QCOMPARE(outcome.exitCode, exitCode);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(lines(outcome.err).size(), 1);
    QVERIFY2(outcome.err.startsWith("rss-brevlin: ") && outcome.err.contains(message), qPrintable(outcome.err));
    // Refused input writes nothing: no feed, no preference.
    QVERIFY(!QFileInfo::exists(home.configHome() + "/Rss_Brevlin/Rss_Brevlin.conf"));
    QVERIFY(!QFileInfo::exists(storePath(home)) || countRows(storePath(home), "SELECT count(*) FROM RSSFeed") == 0);
}

void tst_CommandLine::helpAndVersion()
{
    TemporaryHome home;
    RUN_OK(help, {"--list", "--help"});
    QVERIFY2(help.out.startsWith("Usage: rss-brevlin"), qPrintable(help.out));
    for (const char *command : {"--add", "--remove", "--list", "--check-once", "--dump-json", "--import-opml",
                                "--export-opml", "--get", "--set", "--prefs", "--headless", "--discover"}) {
        QVERIFY2(help.out.contains(QLatin1String(command)), command);
    }
    QVERIFY2(help.out.contains("--password-stdin") && help.out.contains("process list"), qPrintable(help.out));
    for (const QString &line : lines(help.out)) {
        QVERIFY2(line.size() <= 100, qPrintable(line));
    }
    RUN_OK(version, {"--version"});
    QCOMPARE(version.out, QStringLiteral("rss-brevlin " BREVLIN_VERSION "\n"));
    QVERIFY(!QFileInfo::exists(home.dataHome() + "/Rss_Brevlin"));
}

void tst_CommandLine::manPageText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("roff");
    QTest::newRow("option in prose") << "see --help or -h"
                                     << "see \\fB\\-\\-help\\fR or \\fB\\-h\\fR";
    QTest::newRow("option after a bracket") << "(--recent: first)"
                                            << "(\\fB\\-\\-recent\\fR: first)";
    QTest::newRow("hyphenated word") << "tab-separated, 1-2"
                                     << "tab-separated, 1-2";
    QTest::newRow("negative number") << "-1 or -2"
                                     << "-1 or -2";
    // A backslash would start an escape of roff's own.
    QTest::newRow("backslash") << "a\\fB\\n"
                               << "a\\efB\\en";
}

void tst_CommandLine::manPageText()
{
    QFETCH(QString, text);
    QFETCH(QString, roff);
    QCOMPARE(ManPage::escaped(text), roff);
}

void tst_CommandLine::manPageNamesEveryCommand()
{
    const QString page = ManPage::text(QStringLiteral("1.2"));
    QVERIFY2(page.startsWith(QLatin1String(".TH RSS-BREVLIN 1 \"\" \"RSS Brevlin 1.2\"")), qPrintable(page));
    const QStringList pageLines = lines(page);
    for (const CommandLineOptions::HelpEntry &entry : CommandLineOptions::helpEntries()) {
        const QString option = entry.synopsis.trimmed().section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
        const QString bold = QStringLiteral("\\fB") + QString(option).replace(QLatin1Char('-'), QLatin1String("\\-"));
        const qsizetype at = pageLines.indexOf(QRegularExpression(QRegularExpression::escape(bold) + ".*"));
        QVERIFY2(at > 0 && pageLines.at(at - 1) == QLatin1String(".TP"), qPrintable(option));
    }
}

void tst_CommandLine::addAndList()
{
    TemporaryHome home;
    RUN_OK(empty, {"--list"});
    QCOMPARE(empty.out, QString());

    RUN_OK(named,
           {"--add", "https://b.example.org/feed.xml", "--name", "Bravo", "--login", "kim", "--password", "-secret",
            "--recent"});
    QCOMPARE(named.out, QString());
    // This test's bus has no keyring: the password stays in the store, and the command says so.
    QVERIFY2(named.err.startsWith("brevlin.model: Feed passwords stay in the store, the keyring is not available: "),
             qPrintable(named.err));
    RUN_OK(rewritten, {"--add=feed://a.example.org/rss"});
    RUN_OK(file, {"--add", "file:///var/feeds/local.xml", "--name=Alpha"});

    const Outcome duplicate = runProgram({"--add", "http://a.example.org/rss", "--name", "Again"});
    QCOMPARE(duplicate.exitCode, 1);
    QVERIFY2(duplicate.err.contains("already subscribed to http://a.example.org/rss"), qPrintable(duplicate.err));

    // By name, absent names first; an absent value is an empty field.
    RUN_OK(listed, {"--list"});
    QCOMPARE(lines(listed.out),
             QStringList({"\thttp://a.example.org/rss\t\t0\t", "Alpha\tfile:///var/feeds/local.xml\t\t0\t",
                          "Bravo\thttps://b.example.org/feed.xml\t\t0\t"}));
    QCOMPARE(countRows(storePath(home),
                       "SELECT count(*) FROM RSSFeed WHERE name = 'Bravo' AND login = 'kim' "
                       "AND password = '-secret' AND showInRecentList = 1"),
             1);
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSFeed WHERE showInRecentList = 1"), 1);
}

// Each setting alone and all at once, by address and by name, as --dump-json then shows them.
void tst_CommandLine::editFeed()
{
    TemporaryHome home;
    RUN_OK(added, {"--add", "https://news.example.org/rss", "--name", "News"});
    const auto feed = [] {
        const Outcome dump = runProgram({"--dump-json"});
        const QJsonObject object = QJsonDocument::fromJson(dump.out.toUtf8())["feeds"][0].toObject();
        return QStringList{object["name"].toString(), object["notify"].toBool() ? "notify" : "quiet",
                           object["interval"].isNull() ? "auto" : QString::number(object["interval"].toInteger()),
                           QString::number(object["checkEvery"].toDouble()),
                           object["showInRecentList"].toBool() ? "recent" : "-"};
    };
    QCOMPARE(feed(), (QStringList{"News", "notify", "auto", "300", "-"}));
    RUN_OK(quiet, {"--edit", "HTTPS://News.example.org:443/rss", "--notify", "no"});
    QCOMPARE(feed(), (QStringList{"News", "quiet", "auto", "300", "-"}));
    RUN_OK(every, {"--edit", "News", "--interval", "3600", "--recent", "yes", "--name", "Daily", "--notify", "yes"});
    QCOMPARE(feed(), (QStringList{"Daily", "notify", "3600", "3600", "recent"}));
    RUN_OK(automatic, {"--edit", "Daily", "--interval=auto"});
    QCOMPARE(feed(), (QStringList{"Daily", "notify", "auto", "300", "recent"}));
}

void tst_CommandLine::editCredentials_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("stored"); // login and password as the store then holds them

    QTest::newRow("password") << QStringList{"--password-stdin"} << QByteArray("new-pw\n")
                              << "login IS 'kim' AND password IS 'new-pw'";
    QTest::newRow("login keeps the password")
        << QStringList{"--login", "kate"} << QByteArray() << "login IS 'kate' AND password IS 'old-pw'";
    QTest::newRow("login and password") << QStringList{"--login", "kate", "--password-stdin"} << QByteArray("new-pw\n")
                                        << "login IS 'kate' AND password IS 'new-pw'";
    QTest::newRow("empty login clears both")
        << QStringList{"--login", ""} << QByteArray() << "login IS NULL AND password IS NULL";
}

// This test's bus has no keyring: the store keeps what --edit gives, and the command says so once.
void tst_CommandLine::editCredentials()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(QString, stored);
    TemporaryHome home;
    RUN_OK(added, {"--add", "https://news.example.org/rss", "--login", "kim", "--password", "old-pw"});
    const Outcome edited = runProgram(QStringList{"--edit", "https://news.example.org/rss"} + options, 60'000,
                                      QProcessEnvironment::systemEnvironment(), input);
    QVERIFY2(edited.finished && edited.exitCode == 0, qPrintable(describe(edited)));
    QCOMPARE(edited.err.count("Feed passwords stay in the store"), 1);
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSFeed WHERE " + stored), 1);
}

void tst_CommandLine::remove()
{
    TemporaryHome home;
    for (const QStringList &add : {QStringList{"--add", "https://one.example.org/", "--name", "Twin"},
                                   QStringList{"--add", "https://two.example.org/", "--name", "Twin"},
                                   QStringList{"--add", "https://three.example.org/", "--name", "Single"}}) {
        RUN_OK(added, add);
    }
    QVERIFY(runSql(storePath(home),
                   {"INSERT INTO RSSItem (feed, title, guid) SELECT id, 'entry', 'g-' || id "
                    "FROM RSSFeed"}));

    // A name two feeds share deletes nothing.
    const Outcome ambiguous = runProgram({"--remove", "Twin"});
    QCOMPARE(ambiguous.exitCode, 1);
    QVERIFY2(ambiguous.err.contains("2 feeds are named 'Twin'"), qPrintable(ambiguous.err));
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSFeed"), 3);

    RUN_OK(byUrl, {"--remove", "https://two.example.org/"});
    RUN_OK(byName, {"--remove", "Single"});
    RUN_OK(listed, {"--list"});
    QCOMPARE(lines(listed.out), QStringList({"Twin\thttps://one.example.org/\t\t1\t"}));
    // The removed feeds' entries went with them.
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSItem"), 1);
}

void tst_CommandLine::preferences_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("readBack");

    QTest::newRow("real") << "Check Interval"
                          << "45.5"
                          << "45.5";
    QTest::newRow("real given whole") << "Check Interval"
                                      << "600"
                                      << "600";
    QTest::newRow("real below the timer's floor") << "Check Interval"
                                                  << "-10"
                                                  << "-10";
    QTest::newRow("integer") << "Show Top Entries Count"
                             << "7"
                             << "7";
    QTest::newRow("negative integer") << "Maximum Entry History Count"
                                      << "-1"
                                      << "-1";
    QTest::newRow("boolean true") << "Growl Click Action"
                                  << "true"
                                  << "true";
    QTest::newRow("boolean 1") << "kShowGrowlsOnLaunch"
                               << "1"
                               << "true";
    QTest::newRow("boolean 0") << "Enable SubLinks in Menu"
                               << "0"
                               << "false";
    QTest::newRow("boolean FALSE") << "Hide Top Entries From History"
                                   << "FALSE"
                                   << "false";
}

void tst_CommandLine::preferences()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, readBack);
    TemporaryHome home;
    RUN_OK(before, {"--prefs"});
    const QStringList defaults = lines(before.out);
    QCOMPARE(defaults.size(), 14);
    QVERIFY(defaults.contains("Check Interval\t300"));
    QVERIFY(defaults.contains("Proxy\t"));
    QVERIFY(defaults.contains("Hide Top Entries From History\ttrue"));

    RUN_OK(set, {"--set", key, value});
    QCOMPARE(set.out + set.err, QString());
    RUN_OK(got, {"--get", key});
    QCOMPARE(got.out, readBack + "\n");
    RUN_OK(after, {"--prefs"});
    QVERIFY2(lines(after.out).contains(key + "\t" + readBack), qPrintable(after.out));
    // The store is no business of the preference commands.
    QVERIFY(!QFileInfo::exists(home.dataHome() + "/Rss_Brevlin"));
}

void tst_CommandLine::opmlImportAndExport()
{
    TemporaryHome home;
    RUN_OK(imported, {"--import-opml", testDataPath("opml/nested-folders.opml")});
    QCOMPARE(imported.out, QStringLiteral("added 8, skipped 2\n"));
    QCOMPARE(lines(imported.err), QStringList({"rss-brevlin: skipped 'not a url at all': not a feed address"}));

    RUN_OK(listed, {"--list"});
    const QStringList expected{
        "C++ Standards Papers\thttp://papers.example.org/cpp/index.rdf\t\t0\t",
        "Kernel Notes\thttps://kernel-notes.example.org/feed.xml\t\t0\t",
        "Qt Developer Blog\thttps://qt-dev.example.net/blog/feed/\t\t0\t",
        "Rust Releases\thttps://releases.example.org/rust.atom\t\t0\t",
        "Städtische Nachrichten\thttps://stadt.example.de/nachrichten.xml\t\t0\t",
        "The Compiler Weekly & Friends\thttps://compilers.example.com/rss?format=xml&lang=en\t\t0\t",
        "Untitled podcast\thttps://podcast.example.org/episodes.rss\t\t0\t",
        "World Headlines\thttp://news.example.com/world/rss.xml\t\t0\t",
    };
    QCOMPARE(lines(listed.out), expected);

    // Importing the same list again adds nothing.
    RUN_OK(again, {"--import-opml", testDataPath("opml/nested-folders.opml")});
    QCOMPARE(again.out, QStringLiteral("added 0, skipped 10\n"));

    RUN_OK(toStdout, {"--export-opml"});
    QVERIFY2(toStdout.out.contains("<opml version=\"2.0\">"), qPrintable(toStdout.out));
    QVERIFY(toStdout.out.contains("text=\"The Compiler Weekly &amp; Friends\""));
    QVERIFY(toStdout.out.contains("xmlUrl=\"https://compilers.example.com/rss?format=xml&amp;lang=en\""));
    const QString exported = home.path() + "/exported.opml";
    RUN_OK(toFile, {"--export-opml", exported});
    QCOMPARE(toFile.out, QString());
    QFile file(exported);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()).section("<body>", 1), toStdout.out.section("<body>", 1));

    // The exported list brings the same subscriptions into an empty store.
    TemporaryHome other;
    RUN_OK(reimported, {"--import-opml", exported});
    QCOMPARE(reimported.out, QStringLiteral("added 8, skipped 0\n"));
    RUN_OK(relisted, {"--list"});
    QCOMPARE(lines(relisted.out), expected);
}

void tst_CommandLine::hostileOpmlAddsNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("billion laughs") << "opml/billion-laughs.opml";
    QTest::newRow("billion laughs in UTF-16") << "opml/billion-laughs-utf16.opml";
    QTest::newRow("external entity") << "opml/external-entity.opml";
}

void tst_CommandLine::hostileOpmlAddsNothing()
{
    QFETCH(QString, file);
    TemporaryHome home;
    RUN_OK(added, {"--add", "https://kept.example.org/feed.xml", "--name", "Kept"});
    const Outcome outcome = runProgram({"--import-opml", testDataPath(file)}, 30'000);
    QVERIFY2(outcome.finished && outcome.exitCode == 1, qPrintable(describe(outcome)));
    RUN_OK(dump, {"--dump-json"});
    QVERIFY(!dump.out.contains("root:") && !dump.out.contains("lol"));
    RUN_OK(listed, {"--list"});
    QCOMPARE(lines(listed.out), QStringList({"Kept\thttps://kept.example.org/feed.xml\t\t0\t"}));
}

// Past libxml2's limits a repaired tree silently lacked every subscription, and the import
// said "added 0, skipped 0" with success.
void tst_CommandLine::oversizedOpmlIsRefused_data()
{
    QTest::addColumn<QByteArray>("opml");
    QTest::addColumn<QString>("message");

    const QByteArray head = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><body>"
                            "<outline text=\"Kept\" xmlUrl=\"https://first.example.org/feed.xml\"/>";
    const int depth = 100000;
    QTest::newRow("outlines nested 100,000 deep") << head + QByteArray("<outline text=\"folder\">").repeated(depth)
            + QByteArray("</outline>").repeated(depth) + "</body></opml>\n"
                                                  << "not well-formed XML: Excessive depth in document";
    QTest::newRow("a 20 MB attribute") << head + "<outline xmlUrl=\"https://second.example.org/feed.xml\" text=\""
            + QByteArray(20 << 20, 'a') + "\"/></body></opml>\n"
                                       << "not well-formed XML: AttValue length too long";
}

void tst_CommandLine::oversizedOpmlIsRefused()
{
    QFETCH(QByteArray, opml);
    QFETCH(QString, message);

    TemporaryHome home;
    const QString path = home.path() + "/list.opml";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(opml) == opml.size());
    file.close();
    const Outcome outcome = runProgram({"--import-opml", path}, 60'000);
    QVERIFY2(outcome.finished && outcome.exitCode == 1, qPrintable(describe(outcome).left(2000)));
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.startsWith("rss-brevlin: " + path + ": " + message), qPrintable(outcome.err.left(2000)));
    QVERIFY(!QFileInfo::exists(storePath(home)) || countRows(storePath(home), "SELECT count(*) FROM RSSFeed") == 0);
}

// A list from elsewhere could subscribe to any local file ("file:///etc/shadow") and show its
// text in the menu; only web feeds come in, while --add still takes a file address.
void tst_CommandLine::opmlImportAddsOnlyWebFeeds()
{
    TemporaryHome home;
    const QString path = home.path() + "/mixed.opml";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><body>\n"
               "<outline text=\"Plain\" xmlUrl=\"http://plain.example.org/rss\"/>\n"
               "<outline text=\"Secure\" xmlUrl=\"https://secure.example.org/rss\"/>\n"
               "<outline text=\"Rewritten\" xmlUrl=\"feed://rewritten.example.org/rss\"/>\n"
               "<outline text=\"Shadow\" xmlUrl=\"file:///etc/shadow\"/>\n"
               "<outline text=\"Local\" xmlUrl=\"file:///var/feeds/local.xml\"/>\n"
               "<outline text=\"Transfer\" xmlUrl=\"ftp://files.example.org/rss\"/>\n"
               "</body></opml>\n");
    file.close();

    RUN_OK(imported, {"--import-opml", path});
    QCOMPARE(imported.out, QStringLiteral("added 3, skipped 3\n"));
    QCOMPARE(lines(imported.err),
             QStringList({"rss-brevlin: skipped 'file:///etc/shadow': not a feed address",
                          "rss-brevlin: skipped 'file:///var/feeds/local.xml': not a feed address",
                          "rss-brevlin: skipped 'ftp://files.example.org/rss': not a feed address"}));
    RUN_OK(added, {"--add", "file:///var/feeds/local.xml", "--name", "Local"});
    RUN_OK(listed, {"--list"});
    QCOMPARE(lines(listed.out),
             QStringList({"Local\tfile:///var/feeds/local.xml\t\t0\t", "Plain\thttp://plain.example.org/rss\t\t0\t",
                          "Rewritten\thttp://rewritten.example.org/rss\t\t0\t",
                          "Secure\thttps://secure.example.org/rss\t\t0\t"}));
}

void tst_CommandLine::unusableStore_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("list") << QStringList{"--list"};
    QTest::newRow("add") << QStringList{"--add", "https://example.org/feed.xml"};
    QTest::newRow("dump") << QStringList{"--dump-json"};
    QTest::newRow("check once") << QStringList{"--check-once"};
    QTest::newRow("headless") << QStringList{"--headless"};
}

// A store file that is not ours is reported in one line and left exactly as it was.
void tst_CommandLine::unusableStore()
{
    QFETCH(QStringList, arguments);
    TemporaryHome home;
    QVERIFY(QDir().mkpath(home.dataHome() + "/Rss_Brevlin"));
    const QByteArray garbage(4096, 'x');
    QFile file(storePath(home));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(garbage);
    file.close();

    const Outcome outcome = runProgram(arguments, 30'000);
    QVERIFY2(outcome.finished, qPrintable(describe(outcome)));
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, QString());
    QCOMPARE(lines(outcome.err).size(), 1);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), garbage);
}

// Commands that only edit or show the store start no download, though adding a feed
// asks it to check itself: the process ends before its event loop would send anything.
void tst_CommandLine::editingCommandsFetchNothing()
{
    TemporaryHome home;
    HttpTestServer server;
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(firstEntries)));
    const QString opml = home.path() + "/local.opml";
    QFile file(opml);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<opml version=\"2.0\"><body><outline text=\"Local\" xmlUrl=\"" + server.url("/other.xml").toEncoded()
               + "\"/></body></opml>");
    file.close();
    for (const QStringList &arguments :
         {QStringList{"--add", server.url("/news.xml").toString(), "--login", "kim", "--password", "pw"},
          QStringList{"--import-opml", opml}, QStringList{"--list"}, QStringList{"--dump-json"},
          QStringList{"--export-opml"}, QStringList{"--remove", server.url("/other.xml").toString()}}) {
        RUN_OK(outcome, arguments);
    }
    QTest::qWait(100); // a connection the last child opened would show up now
    QCOMPARE(server.connectionCount(), 0);
}

void tst_CommandLine::checkOnceAndDump()
{
    TemporaryHome home;
    HttpTestServer server;
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(firstEntries)));
    server.setResponse("/gone.xml", HttpTestResponse::htmlError(404));
    const QString newsUrl = server.url("/news.xml").toString();
    const QString goneUrl = server.url("/gone.xml").toString();
    RUN_OK(addNews, {"--add", newsUrl});
    RUN_OK(addGone, {"--add", goneUrl, "--name", "Gone", "--recent"});

    // The first check stores every dated entry; a failing feed fails alone.
    RUN_OK(first, {"--check-once"});
    QStringList firstLines = lines(first.out);
    QCOMPARE(firstLines.size(), 2);
    QVERIFY2(firstLines.contains("Server News\t3\t"), qPrintable(first.out));
    const QString goneLine = firstLines.at(firstLines.indexOf("Server News\t3\t") == 0 ? 1 : 0);
    QVERIFY2(goneLine.startsWith("Gone\t0\tFailed ") && goneLine.endsWith(goneUrl), qPrintable(goneLine));

    // Two newer entries on the server: the second check stores exactly those two.
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(laterEntries + firstEntries)));
    RUN_OK(second, {"--check-once", "--quiet-notifications"});
    QCOMPARE(lines(second.out), QStringList({goneLine, "Server News\t2\t"}));

    RUN_OK(listed, {"--list"});
    QCOMPARE(lines(listed.out),
             QStringList({"Gone\t" + goneUrl + "\tNo\t0\t" + goneLine.section('\t', 2),
                          "Server News\t" + newsUrl + "\tYes\t5\t"}));

    RUN_OK(dumped, {"--dump-json"});
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(dumped.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray feeds = json.object().value("feeds").toArray();
    QCOMPARE(feeds.size(), 2);
    const QJsonObject gone = feeds.at(0).toObject();
    QCOMPARE(gone.value("name").toString(), QString("Gone"));
    QCOMPARE(gone.value("didConnect"), QJsonValue(false));
    QCOMPARE(gone.value("showInRecentList"), QJsonValue(true));
    QCOMPARE(gone.value("errorMessage").toString(), goneLine.section('\t', 2));
    QCOMPARE(gone.value("link"), QJsonValue(QJsonValue::Null));
    QCOMPARE(gone.value("entries").toArray().size(), 0);

    const QJsonObject news = feeds.at(1).toObject();
    const QJsonObject expectedNews{{"name", "Server News"},
                                   {"url", newsUrl},
                                   {"link", "http://news.example.org/"},
                                   {"generator", "Brevlin test server"},
                                   {"lastFetchDate", "2026-03-05T11:45:30Z"},
                                   {"errorMessage", ""},
                                   {"didConnect", true},
                                   {"showInRecentList", false}};
    for (auto it = expectedNews.begin(); it != expectedNews.end(); ++it) {
        QCOMPARE(news.value(it.key()), it.value());
    }
    const QJsonArray entries = news.value("entries").toArray();
    const QList<Entry> newestFirst{laterEntries.at(1), laterEntries.at(0), firstEntries.at(2), firstEntries.at(1),
                                   firstEntries.at(0)};
    QCOMPARE(entries.size(), newestFirst.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        const Entry &served = newestFirst.at(i);
        QCOMPARE(entry.value("guid").toString(), served.guid);
        QCOMPARE(entry.value("title").toString(), served.title);
        QCOMPARE(entry.value("date").toString(), served.date);
        QCOMPARE(entry.value("author").toString(), QString("desk@example.org"));
        QCOMPARE(entry.value("url").toString(), "http://news.example.org/" + served.guid);
        QCOMPARE(entry.value("text").toString(), "About " + served.title + ": http://more.example.org/" + served.guid);
        QCOMPARE(entry.value("cachedPath"), QJsonValue(QJsonValue::Null));
        const QJsonArray subLinks = entry.value("subLinks").toArray();
        QCOMPARE(subLinks.size(), 1);
        QCOMPARE(subLinks.at(0).toObject(),
                 QJsonObject({{"link", "http://more.example.org/" + served.guid}, {"text", QJsonValue::Null}}));
    }
    // The stored rows say the same.
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSItem WHERE guid IN ('n1','n2','n3','n4','n5')"), 5);
}

// A signal ends the wait for a download that never ends; what arrived is saved.
// A FIFO used to block the whole check in open(), and a web page served in place of a feed
// counted as a connected feed. Each now fails alone, at once, saying what it was.
void tst_CommandLine::checkOnceReportsWhatIsNoFeed()
{
    TemporaryHome home;
    HttpTestServer server;
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(firstEntries)));
    server.setResponse("/page.html",
                       HttpTestResponse::ok("<!DOCTYPE html>\n<html><head><title>Shop</title></head>"
                                            "<body><p>Closed<br>today</body></html>",
                                            "text/html"));
    const QString fifo = home.path() + "/feed.fifo";
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoUrl = QUrl::fromLocalFile(fifo).toString();
    const QString pageUrl = server.url("/page.html").toString();
    RUN_OK(addFifo, {"--add", fifoUrl, "--name", "Pipe"});
    RUN_OK(addPage, {"--add", pageUrl, "--name", "Page"});
    RUN_OK(addNews, {"--add", server.url("/news.xml").toString()});

    QElapsedTimer clock;
    clock.start();
    const Outcome checked = runProgram({"--check-once"}, 30'000);
    QVERIFY2(checked.finished && checked.exitCode == 0, qPrintable(describe(checked)));
    QVERIFY2(clock.elapsed() < 20'000, qPrintable(QString::number(clock.elapsed())));
    const QString pipeMessage = "Failed Not a regular file: " + fifo + ' ' + fifoUrl;
    QStringList checkedLines = lines(checked.out);
    checkedLines.sort();
    QCOMPARE(checkedLines,
             QStringList({"Page\t0\tNot a feed: an HTML page", "Pipe\t0\t" + pipeMessage, "Server News\t3\t"}));

    RUN_OK(listed, {"--list"});
    QCOMPARE(lines(listed.out),
             QStringList({"Page\t" + pageUrl + "\tNo\t0\tNot a feed: an HTML page",
                          "Pipe\t" + fifoUrl + "\tNo\t0\t" + pipeMessage,
                          "Server News\t" + server.url("/news.xml").toString() + "\tYes\t3\t"}));
}

void tst_CommandLine::checkOnceStopsOnSignal()
{
    TemporaryHome home;
    HttpTestServer server;
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(firstEntries)));
    server.setResponse("/silent.xml", HttpTestResponse::ok({}).withDelivery(HttpTestResponse::Delivery::NeverAnswer));
    RUN_OK(addNews, {"--add", server.url("/news.xml").toString(), "--name", "News"});
    RUN_OK(addSilent, {"--add", server.url("/silent.xml").toString(), "--name", "Silent"});

    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(binaryPath(), {"--check-once"});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!server.requests("/silent.xml").isEmpty() && !server.requests("/news.xml").isEmpty(),
                             30'000);
    QTest::qWait(500); // the answered document is parsed on the child's next turns of its event loop
    process.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10'000);
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(err.contains("stopped by signal 15"), qPrintable(err));
    QCOMPARE(lines(QString::fromUtf8(process.readAllStandardOutput())), QStringList({"News\t3\t", "Silent\t0\t"}));
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSItem"), 3);
}

void tst_CommandLine::checkOnceAnnouncesQuietlyAndPromptly_data()
{
    QTest::addColumn<Answers>("answers");
    QTest::newRow("server answers") << Answers::Everything;
    QTest::newRow("server answers nothing") << Answers::Nothing;
    QTest::newRow("server answers only its capabilities") << Answers::Capabilities;
}

// Announcing, a check used to write the idle time's troubles ahead of its own lines on standard
// output, and a QFont warning on standard error for every font size an entry's HTML names (here
// escaped twice, as some feeds do, so that markup reaches the HTML reader); a notification
// server stuck under a burst must not hold the check either.
void tst_CommandLine::checkOnceAnnouncesQuietlyAndPromptly()
{
    QFETCH(Answers, answers);
    TemporaryHome home;
    HttpTestServer server;
    const auto document = [](int entries) {
        QByteArray xml = "<rss version=\"2.0\"><channel><title>Small Print</title>";
        for (int i = entries; i > 0; --i) {
            xml += "<item><title>Story " + QByteArray::number(i) + "</title><guid>s" + QByteArray::number(i)
                + "</guid><pubDate>Mon, 0" + QByteArray::number(i) + " Jun 2026 10:00:00 GMT</pubDate><description>"
                + "&amp;lt;h3&amp;gt;Heading&amp;lt;/h3&amp;gt;&amp;lt;font size=-1&amp;gt;Small&amp;lt;/font&amp;gt; "
                + "&amp;lt;small&amp;gt;print&amp;lt;/small&amp;gt;" + "</description></item>";
        }
        return xml + "</channel></rss>";
    };
    server.setResponse("/small.xml", HttpTestResponse::ok(document(1)));
    RUN_OK(added, {"--add", server.url("/small.xml").toString()});
    RUN_OK(first, {"--check-once", "--quiet-notifications"});
    RUN_OK(announce, {"--set", "kShowGrowlsOnLaunch", "true"});
    RUN_OK(pin, {"--set", "Pin Growl Notifications", "true"});
    server.setResponse("/small.xml", HttpTestResponse::ok(document(3)));

    FakeNotificationServer notifications;
    notifications.setNeverAnswer(answers == Answers::Nothing);
    notifications.setHoldReplies(answers == Answers::Capabilities);
    QVERIFY(notifications.start());
    // No display and no idle monitor on this bus: the idle time cannot be read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    QElapsedTimer clock;
    clock.start();
    const Outcome checked = runProgram({"--check-once"}, 60'000, environment);
    QVERIFY2(checked.finished && checked.exitCode == 0, qPrintable(describe(checked)));
    QVERIFY2(clock.elapsed() < 15'000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(checked.out, QString("Small Print\t2\t\n"));
    QVERIFY2(checked.err.contains("Iterator's empty!"), qPrintable(checked.err));
    QVERIFY2(!checked.err.contains("QFont"), qPrintable(checked.err));
    if (answers == Answers::Everything) {
        QCOMPARE(notifications.calls.size(), 2);
        QCOMPARE(notifications.calls.at(0).body, QString("Heading\nSmall print"));
    } else {
        const QString dropped =
            answers == Answers::Nothing ? "2 notifications are dropped" : "a notification is dropped";
        QCOMPARE(checked.err.count("The notification server did not answer within 3000 ms; " + dropped),
                 answers == Answers::Nothing ? 1 : 2);
    }

    RUN_OK(dumped, {"--dump-json"});
    const QJsonArray entries =
        QJsonDocument::fromJson(dumped.out.toUtf8()).object().value("feeds")[0].toObject().value("entries").toArray();
    QCOMPARE(entries.size(), 3);
    for (const QJsonValue entry : entries) {
        QCOMPARE(entry.toObject().value("text").toString(), QString("Heading\nSmall print"));
    }
}

void tst_CommandLine::headless_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("--headless, SIGTERM") << QStringList{"--headless"} << int(SIGTERM);
    QTest::newRow("--headless, SIGINT") << QStringList{"--headless"} << int(SIGINT);
    QTest::newRow("--headless, SIGHUP") << QStringList{"--headless"} << int(SIGHUP);
}

void tst_CommandLine::headless()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, signalNumber);
    TemporaryHome home;
    HttpTestServer server;
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(firstEntries)));
    server.setResponse("/gone.xml", HttpTestResponse::htmlError(404));
    RUN_OK(addNews, {"--add", server.url("/news.xml").toString(), "--name", "News"});
    RUN_OK(addGone, {"--add", server.url("/gone.xml").toString(), "--name", "Gone"});

    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    QString err;
    connect(&process, &QProcess::readyReadStandardError, this,
            [&] { err += QString::fromUtf8(process.readAllStandardError()); });
    process.start(binaryPath(), arguments);
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(err.contains("checked 2 feeds"), qPrintable(err), 30'000);
    // Saved after every parsed document, not only when quitting.
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSItem"), 3);
    ::kill(pid_t(process.processId()), signalNumber);
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10'000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    err += QString::fromUtf8(process.readAllStandardError());
    // Our own lines; Qt's network module may add one of its own about a reply it ended.
    const QStringList logged = lines(err).filter(QRegularExpression(QStringLiteral("^rss-brevlin: ")));
    QVERIFY2(logged.size() == 4, qPrintable(err));
    QVERIFY2(logged.at(0).startsWith("rss-brevlin: checking 2 feeds every 300 s"), qPrintable(err));
    QVERIFY2(logged.at(1).startsWith("rss-brevlin: Gone: Failed "), qPrintable(err));
    QCOMPARE(logged.at(2), QString("rss-brevlin: checked 2 feeds: 3 new entries, 1 failed"));
    QCOMPARE(logged.at(3), QString("rss-brevlin: quitting on signal %1").arg(signalNumber));
    RUN_OK(listed, {"--list"});
    QCOMPARE(lines(listed.out).value(1), "News\t" + server.url("/news.xml").toString() + "\tYes\t3\t");
}

void tst_CommandLine::discover_data()
{
    QTest::addColumn<QByteArray>("page"); // served at /site/, HTML unless it is the feed itself
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // %1 stands for the server's address
    QTest::addColumn<QString>("err");

    QTest::newRow("page naming two feeds")
        << QByteArray("<html><head><title>Site</title>"
                      "<link rel=alternate type=application/atom+xml href=atom.xml title='Site (Atom)'>"
                      "<link rel=\"Alternate\" type=\"application/rss+xml\" href=\"/news.rss\" title=\"Site\tnews\">"
                      "</head><body>Hello</body></html>")
        << 0 << "%1/site/atom.xml\tSite (Atom)\tatom\n%1/news.rss\tSite news\trss\n"
        << QString();
    QTest::newRow("the feed itself") << feedDocument(firstEntries) << 0 << "%1/site/\tServer News\trss\n" << QString();
    QTest::newRow("page naming none") << QByteArray("<html><body>No feeds here</body></html>") << 1 << QString()
                                      << "rss-brevlin: no feed found at %1/site/";
}

void tst_CommandLine::discover()
{
    QFETCH(QByteArray, page);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    TemporaryHome home;
    HttpTestServer server;
    const QString root = server.url(QString()).toString();
    server.setResponse("/site/", HttpTestResponse::ok(page, "text/html"));
    const Outcome outcome = runProgram({"--discover", root + "/site/"});
    QVERIFY2(outcome.finished && outcome.exitCode == exitCode, qPrintable(describe(outcome)));
    // Expectations name the server's address as %1 where they show it.
    const auto withRoot = [&root](const QString &text) { return QString(text).replace(QLatin1String("%1"), root); };
    QCOMPARE(outcome.out, withRoot(out));
    QCOMPARE(outcome.err.trimmed(), withRoot(err));
    QVERIFY(!QFileInfo::exists(home.dataHome() + "/Rss_Brevlin"));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"

void tst_CommandLine::printMenu()
{
    TemporaryHome home;
    HttpTestServer server;
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(firstEntries)));
    server.setResponse("/gone.xml", HttpTestResponse::htmlError(404));
    RUN_OK(addNews, {"--add", server.url("/news.xml").toString(), "--recent"});
    RUN_OK(addGone, {"--add", server.url("/gone.xml").toString(), "--name", "Q&A\tdesk\n"});
    RUN_OK(set, {"--set", "Show Top Entries Count", "2"});

    // Alone it checks nothing: every feed carries the hyphen of a feed not checked in this run.
    RUN_OK(before, {"--print-menu"});
    QCOMPARE(lines(before.out),
             QStringList({"---", "-" + server.url("/news.xml").toString(), "-Q&A desk", "---",
                          "Manage Subscriptions...", "Preferences...", "About", "Quit"}));
    QVERIFY(server.requests().isEmpty());

    // After the check: the two newest entries head the menu, the third is in the feed's history
    // with its sub-link, the failing feed keeps its hyphen.
    RUN_OK(after, {"--check-once", "--print-menu"});
    const QStringList menu = lines(after.out).mid(2);
    QCOMPARE(
        menu,
        QStringList({"Newest story", "  <http://more.example.org/n3>", "Middle story", "  <http://more.example.org/n2>",
                     "---", "-Q&A desk", "Server News", "  Oldest story", "    <http://more.example.org/n1>", "---",
                     "Manage Subscriptions...", "Preferences...", "About", "Quit"}));
}

void tst_CommandLine::trayProgramQuitsInOrderOnSignal()
{
    TemporaryHome home;
    HttpTestServer server;
    server.setResponse("/news.xml", HttpTestResponse::ok(feedDocument(firstEntries)));
    RUN_OK(addNews, {"--add", server.url("/news.xml").toString(), "--name", "News"});

    // Without arguments the tray program starts (offscreen here: no tray, which it survives).
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(binaryPath(), QStringList());
    QVERIFY(process.waitForStarted());
    // Saved after the parsed document, without waiting for the quit.
    QTRY_COMPARE_WITH_TIMEOUT(countRows(storePath(home), "SELECT count(*) FROM RSSItem"), 3, 30'000);
    QCOMPARE(server.requests("/news.xml").size(), 1);
    ::kill(pid_t(process.processId()), SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(process.state(), QProcess::NotRunning, 10'000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// A package that lost its plugin, or a program copied without it: a reason and a failure, not a
// crash, and the commands still run.
void tst_CommandLine::trayProgramWithoutItsPlugin()
{
    TemporaryHome home;
    QTemporaryDir folder;
    // In a bin folder of its own, so that neither its own folder nor the lib folder beside it holds one.
    const QString program = folder.path() + "/bin/rss-brevlin";
    QVERIFY(QDir().mkpath(folder.path() + "/bin"));
    QVERIFY(QFile::copy(binaryPath(), program));

    QProcess process;
    process.start(program, QStringList());
    QVERIFY(process.waitForFinished(30'000));
    QCOMPARE(process.exitCode(), 1);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(error.contains("The tray program cannot be loaded: brevlin-tray.so is in none of "), qPrintable(error));

    process.start(program, {"--version"});
    QVERIFY(process.waitForFinished(30'000));
    QCOMPARE(process.exitCode(), 0);
}

void tst_CommandLine::unwritablePreferences_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<bool>("needsPermissions");

    QTest::newRow("read-only file") << "read-only file" << true;
    QTest::newRow("read-only folder") << "read-only folder" << true;
    QTest::newRow("file is a folder") << "folder" << false;
}

// A --set that could not be written once exited 0 and left the old value in place.
void tst_CommandLine::unwritablePreferences()
{
    QFETCH(QString, obstacle);
    QFETCH(bool, needsPermissions);
    if (needsPermissions && ::geteuid() == 0) {
        QSKIP("file permissions do not bind root");
    }
    TemporaryHome home;
    const QString folder = home.configHome() + "/Rss_Brevlin";
    const QString file = folder + "/Rss_Brevlin.conf";
    RUN_OK(before, {"--set", "Show Top Entries Count", "5"});
    if (obstacle == "read-only file") {
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner));
    } else if (obstacle == "read-only folder") {
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
    }
    const Outcome refused = runProgram({"--set", "Show Top Entries Count", "7"});
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY2(refused.finished && refused.exitCode == 1, qPrintable(describe(refused)));
    QCOMPARE(refused.err, "rss-brevlin: cannot write " + file + "\n");
    RUN_OK(got, {"--get", "Show Top Entries Count"});
    QCOMPARE(got.out, obstacle == "read-only file" ? QStringLiteral("5\n") : QStringLiteral("10\n"));
}

void tst_CommandLine::optionValuesAreTakenAsTheyStand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("sql"); // counts 1 when the value arrived, for exit 0
    QTest::addColumn<QString>("message");

    const QString url = "https://a.example.org/feed.xml";
    QTest::newRow("password -h") << QStringList{"--add", url, "--password", "-h"} << 0
                                 << "SELECT count(*) FROM RSSFeed WHERE password = '-h'" << QString();
    QTest::newRow("name --help") << QStringList{"--add", url, "--name", "--help"} << 0
                                 << "SELECT count(*) FROM RSSFeed WHERE name = '--help'" << QString();
    QTest::newRow("login --version") << QStringList{"--add", url, "--login", "--version"} << 0
                                     << "SELECT count(*) FROM RSSFeed WHERE login = '--version'" << QString();
    QTest::newRow("URL -h") << QStringList{"--add", "-h"} << 2 << QString() << "'-h' is not a feed address";
    QTest::newRow("preference value -h") << QStringList{"--set", "Check Interval", "-h"} << 2 << QString()
                                         << "'Check Interval' takes a number, not '-h'";
    QTest::newRow("key --help") << QStringList{"--get", "--help"} << 2 << QString()
                                << "no preference is called '--help'";
}

void tst_CommandLine::optionValuesAreTakenAsTheyStand()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, sql);
    QFETCH(QString, message);
    TemporaryHome home;
    const Outcome outcome = runProgram(arguments);
    QVERIFY2(outcome.finished && outcome.exitCode == exitCode, qPrintable(describe(outcome)));
    QVERIFY2(!outcome.out.contains("Usage:"), qPrintable(outcome.out));
    if (exitCode == 0) {
        QCOMPARE(countRows(storePath(home), sql), 1);
    } else {
        QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
    }
    // Where an option may stand, it still asks for help.
    RUN_OK(help, arguments + QStringList{"-h"});
    QVERIFY(help.out.startsWith("Usage: rss-brevlin"));
}

void tst_CommandLine::passwordFromStandardInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<std::optional<QString>>("password"); // nothing: refused with exit 1

    QTest::newRow("line") << QByteArray("EvePW\n") << std::optional<QString>("EvePW");
    QTest::newRow("CR LF") << QByteArray("EvePW\r\n") << std::optional<QString>("EvePW");
    QTest::newRow("no line ending") << QByteArray("EvePW") << std::optional<QString>("EvePW");
    QTest::newRow("first line only") << QByteArray("first\nsecond\n") << std::optional<QString>("first");
    QTest::newRow("spaces kept") << QByteArray(" two words \n") << std::optional<QString>(" two words ");
    QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss\n") << std::optional<QString>(QStringLiteral("p\u00e4ss"));
    QTest::newRow("empty line") << QByteArray("\n") << std::optional<QString>("");
    QTest::newRow("no input") << QByteArray() << std::optional<QString>();
}

void tst_CommandLine::passwordFromStandardInput()
{
    QFETCH(QByteArray, input);
    QFETCH(std::optional<QString>, password);
    TemporaryHome home;
    const Outcome outcome =
        runProgram({"--add", "https://a.example.org/feed.xml", "--login", "eve", "--password-stdin"}, 60'000,
                   QProcessEnvironment::systemEnvironment(), input);
    QVERIFY2(outcome.finished, qPrintable(describe(outcome)));
    if (!password) {
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains("no line on standard input"), qPrintable(outcome.err));
        QVERIFY(!QFileInfo::exists(storePath(home)) || countRows(storePath(home), "SELECT count(*) FROM RSSFeed") == 0);
        return;
    }
    QVERIFY2(outcome.exitCode == 0, qPrintable(describe(outcome)));
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "passwords");
    {
        db.setDatabaseName(storePath(home));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec("SELECT login, password FROM RSSFeed"));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("eve"));
        QCOMPARE(query.value(1).toString(), *password);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("passwords");
}

void tst_CommandLine::credentialsLeaveTheAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::optional<QString>>("login");
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<QString>>("expectedLogin");
    QTest::addColumn<std::optional<QString>>("expectedPassword");

    using S = std::optional<QString>;
    QTest::newRow("login and password") << "http://eve:EvePW@host.example/x" << S() << S() << "http://host.example/x"
                                        << S("eve") << S("EvePW");
    QTest::newRow("percent-decoded") << "https://k%40m:p%3Aw%20d%25@host.example/" << S() << S()
                                     << "https://host.example/" << S("k@m") << S("p:w d%");
    QTest::newRow("UTF-8 escapes") << "https://j%C3%BCrgen:%E2%82%AC@host.example/" << S() << S()
                                   << "https://host.example/" << S(QStringLiteral("j\u00fcrgen"))
                                   << S(QStringLiteral("\u20ac"));
    QTest::newRow("login only") << "http://kim@host.example/" << S() << S() << "http://host.example/" << S("kim")
                                << S();
    QTest::newRow("password only") << "http://:pw@host.example/" << S() << S() << "http://host.example/" << S()
                                   << S("pw");
    QTest::newRow("empty user information")
        << "http://@host.example/" << S() << S() << "http://host.example/" << S() << S();
    QTest::newRow("@ in the password") << "http://eve:a@b@host.example/" << S() << S() << "http://host.example/"
                                       << S("eve") << S("a@b");
    QTest::newRow("explicit login wins") << "http://eve:EvePW@host.example/" << S("kim") << S()
                                         << "http://host.example/" << S("kim") << S("EvePW");
    QTest::newRow("explicit password wins")
        << "http://eve:EvePW@host.example/" << S() << S("mine") << "http://host.example/" << S("eve") << S("mine");
    QTest::newRow("explicit empty password wins")
        << "http://eve:EvePW@host.example/" << S() << S("") << "http://host.example/" << S("eve") << S("");
    QTest::newRow("with port, rest as typed") << "HTTP://eve:pw@Host.example:8080/%7Ea?q=%31#f" << S() << S()
                                              << "HTTP://Host.example:8080/%7Ea?q=%31#f" << S("eve") << S("pw");
    QTest::newRow("feed scheme") << "feed://eve:pw@host.example/rss" << S() << S() << "feed://host.example/rss"
                                 << S("eve") << S("pw");
    QTest::newRow("@ in the path is no user")
        << "http://host.example/@eve:x" << S() << S() << "http://host.example/@eve:x" << S() << S();
    QTest::newRow("@ in the query is no user")
        << "http://host.example/?u=eve:x@y" << S() << S() << "http://host.example/?u=eve:x@y" << S() << S();
    QTest::newRow("file URL") << "file:///srv/a@b/feed.xml" << S() << S() << "file:///srv/a@b/feed.xml" << S() << S();
    QTest::newRow("no scheme") << "eve:pw@host.example/x" << S() << S() << "eve:pw@host.example/x" << S() << S();
}

void tst_CommandLine::credentialsLeaveTheAddress()
{
    QFETCH(QString, typed);
    QFETCH(std::optional<QString>, login);
    QFETCH(std::optional<QString>, password);
    QFETCH(QString, url);
    QFETCH(std::optional<QString>, expectedLogin);
    QFETCH(std::optional<QString>, expectedPassword);
    Subscription subscription;
    subscription.url = typed;
    subscription.credentials = {login, password};
    const Subscription result = FeedSubscriber::withCredentialsFromAddress(subscription);
    QCOMPARE(result.url, url);
    QCOMPARE(result.credentials.login, expectedLogin);
    QCOMPARE(result.credentials.password, expectedPassword);
}

// A password written into an address once showed in every listing, export and log.
void tst_CommandLine::credentialsNeverShow()
{
    TemporaryHome home;
    RUN_OK(added, {"--add", "http://eve:EvePW@127.0.0.1:9/x"});
    RUN_OK(explicitLogin, {"--add", "https://eve:EvePW@b.example.org/rss", "--login", "kim", "--name", "B"});
    RUN_OK(imported, {"--import-opml", testDataPath("opml/credentials-in-addresses.opml")});
    QCOMPARE(imported.out, QStringLiteral("added 3, skipped 1\n"));
    QCOMPARE(countRows(storePath(home), "SELECT count(*) FROM RSSFeed WHERE url LIKE '%@%'"), 0);
    QCOMPARE(countRows(storePath(home),
                       "SELECT count(*) FROM RSSFeed WHERE (url = 'http://127.0.0.1:9/x' AND login = 'eve' AND "
                       "password = 'EvePW') OR (url = 'https://b.example.org/rss' AND login = 'kim' AND password = "
                       "'EvePW') OR (url = 'https://private.example.org/feed.xml' AND login = 'eve' AND password = "
                       "'EvePW') OR (url = 'https://escaped.example.org/rss' AND login = 'k@m' AND password = 'p:w "
                       "d') OR (url = 'http://login.example.org/rss' AND login = 'kim' AND password IS NULL)"),
             5);

    QList<Outcome> outputs;
    for (const QStringList &command : {QStringList{"--list"}, QStringList{"--dump-json"}, QStringList{"--export-opml"},
                                       QStringList{"--print-menu"}}) {
        RUN_OK(output, command);
        QVERIFY2(output.out.contains("127.0.0.1:9/x"), qPrintable(output.out));
        outputs.append(output);
    }
    // A failing check's line names the address (nothing listens on port 9); checked alone, as
    // the other feeds' hosts would need a name server.
    TemporaryHome checkedHome;
    RUN_OK(addedAlone, {"--add", "http://eve:EvePW@127.0.0.1:9/x"});
    const Outcome checked = runProgram({"--check-once"});
    QVERIFY2(checked.finished && (checked.out + checked.err).contains("127.0.0.1:9/x"), qPrintable(describe(checked)));
    outputs.append(checked);
    for (const Outcome &output : std::as_const(outputs)) {
        QVERIFY2(!(output.out + output.err).contains("EvePW"), qPrintable(describe(output)));
    }
}

void tst_CommandLine::comparableAddresses_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("equal");

    QTest::newRow("scheme case") << "HTTP://host.example/x"
                                 << "http://host.example/x" << true;
    QTest::newRow("host case") << "http://Host.EXAMPLE/x"
                               << "http://host.example/x" << true;
    QTest::newRow("http default port") << "http://host.example:80/x"
                                       << "http://host.example/x" << true;
    QTest::newRow("https default port") << "https://host.example:443/x"
                                        << "https://host.example/x" << true;
    QTest::newRow("empty path") << "http://host.example"
                                << "http://host.example/" << true;
    QTest::newRow("encoded digit") << "http://host.example/%31"
                                   << "http://host.example/1" << true;
    QTest::newRow("encoded tilde, lower-case hex") << "http://host.example/%7ekim"
                                                   << "http://host.example/~kim" << true;
    QTest::newRow("hex case of a reserved escape") << "http://host.example/a%2fb"
                                                   << "http://host.example/a%2Fb" << true;
    QTest::newRow("feed rewrite already applied, all at once") << "HTTP://Host.Example:80/%7E%6Bim"
                                                               << "http://host.example/~kim" << true;
    QTest::newRow("path case") << "http://host.example/X"
                               << "http://host.example/x" << false;
    QTest::newRow("encoded slash") << "http://host.example/a%2Fb"
                                   << "http://host.example/a/b" << false;
    QTest::newRow("other scheme") << "https://host.example/x"
                                  << "http://host.example/x" << false;
    QTest::newRow("https on port 80") << "https://host.example:80/x"
                                      << "https://host.example/x" << false;
    QTest::newRow("other port") << "http://host.example:8080/x"
                                << "http://host.example/x" << false;
    QTest::newRow("trailing slash of a path") << "http://host.example/x/"
                                              << "http://host.example/x" << false;
    QTest::newRow("query") << "http://host.example/x?a=1"
                           << "http://host.example/x?a=2" << false;
    QTest::newRow("file path case") << "file:///srv/Feed.xml"
                                    << "file:///srv/feed.xml" << false;
    QTest::newRow("file encoded letter") << "file:///srv/%66eed.xml"
                                         << "file:///srv/feed.xml" << true;
}

void tst_CommandLine::comparableAddresses()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, equal);
    QCOMPARE(FeedSubscriber::comparableAddress(first) == FeedSubscriber::comparableAddress(second), equal);
}

// Case and escapes once made copies of one feed new subscriptions.
void tst_CommandLine::spellingsOfOneAddressAreOneSubscription()
{
    TemporaryHome home;
    RUN_OK(added, {"--add", "http://host.example/~kim/1"});
    for (const char *copy : {"HTTP://Host.Example/~kim/1", "http://host.example:80/%7Ekim/%31",
                             "feed://HOST.example/~kim/1", "http://eve:pw@host.example/~kim/1"}) {
        const Outcome duplicate = runProgram({"--add", copy});
        QCOMPARE(duplicate.exitCode, 1);
        QVERIFY2(duplicate.err.contains("already subscribed to"), qPrintable(duplicate.err));
        QVERIFY2(!duplicate.err.contains("pw@"), qPrintable(duplicate.err));
    }
    RUN_OK(other, {"--add", "http://host.example/~Kim/1"});
    // The address is kept as typed.
    RUN_OK(listed, {"--list"});
    QStringList listedLines = lines(listed.out);
    listedLines.sort();
    QCOMPARE(listedLines, QStringList({"\thttp://host.example/~Kim/1\t\t0\t", "\thttp://host.example/~kim/1\t\t0\t"}));
    RUN_OK(removed, {"--remove", "HTTP://HOST.EXAMPLE:80/%7Ekim/1"});
    RUN_OK(left, {"--list"});
    QCOMPARE(lines(left.out), QStringList({"\thttp://host.example/~Kim/1\t\t0\t"}));
}

void tst_CommandLine::fieldsStayOnOneLine_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    QTest::newRow("tab, LF, CR") << "a\tb\nc\rd"
                                 << "a b c d";
    QTest::newRow("escape sequence") << "\x1b[2Jcleared"
                                     << " [2Jcleared";
    QTest::newRow("bell, NUL, backspace") << QString("a\x07") + QChar(0) + "b\x08"
                                          << "a  b ";
    QTest::newRow("DEL") << "a\x7f"
                         << "a ";
    QTest::newRow("next line U+0085") << QStringLiteral("a\u0085b") << "a b";
    QTest::newRow("C1 CSI U+009B") << QStringLiteral("\u009b31mred") << " 31mred";
    QTest::newRow("line separator U+2028") << QStringLiteral("a\u2028b") << "a b";
    QTest::newRow("paragraph separator U+2029") << QStringLiteral("a\u2029b") << "a b";
    QTest::newRow("right-to-left override") << QStringLiteral("gpj.\u202Eexe") << "gpj. exe";
    QTest::newRow("zero-width joiner kept")
        << QStringLiteral("\U0001F469\u200D\U0001F4BB") << QStringLiteral("\U0001F469\u200D\U0001F4BB");
    QTest::newRow("soft hyphen kept") << QStringLiteral("Zeit\u00ADung") << QStringLiteral("Zeit\u00ADung");
    QTest::newRow("accents and CJK kept")
        << QStringLiteral("Caf\u00e9 \u65b0\u805e") << QStringLiteral("Caf\u00e9 \u65b0\u805e");
}

void tst_CommandLine::fieldsStayOnOneLine()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    QCOMPARE(TabSeparated::line({field, QStringLiteral("next")}), shown + QStringLiteral("\tnext\n"));
}

// Names from feeds once carried line separators and escape sequences into --list.
void tst_CommandLine::listShowsEachFeedOnOneLine()
{
    TemporaryHome home;
    RUN_OK(added, {"--add", "https://a.example.org/", "--name", QStringLiteral("A\u2028B\u0085C\x1b]0;D\u009b")});
    RUN_OK(listed, {"--list"});
    QCOMPARE(listed.out, QStringLiteral("A B C ]0;D \thttps://a.example.org/\t\t0\t\n"));
}
