#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QUndoStack>

#include "controller/FeedTableModel.h"
#include "controller/LoginAutostart.h"
#include "controller/widgets/AboutWindow.h"
#include "controller/widgets/PreferencesWindow.h"
#include "controller/widgets/SubscriptionWindow.h"
#include "model/FeedPasswords.h"
#include "model/OpmlReader.h"
#include "model/RSSFeed.h"
#include "model/RSSItem.h"
#include "model/parsing/XmlDocument.h"
#include "platform/Preferences.h"
#include "platform/UserDefaults.h"
#include "store/DistantPast.h"
#include "store/ObjectContext.h"
#include "tests/fakes/FakeAlerts.h"
#include "tests/fakes/FakePasswordStore.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/StoreFixture.h"

using namespace TestSupport;

// The subscription, preferences and about windows, and the feed table behind the first.
class tst_Windows : public QObject
{
    Q_OBJECT

private:
    // A store of its own in a temporary home; feeds never start a download.
    struct Store
    {
        PreferencesHome home;
        ObjectContext context;

        Store()
        {
            context.setChecksFeeds(false);
            QDir().mkpath(home.dataHome());
            if (!context.open(path(), dataModel())) {
                qWarning("%s", qPrintable(context.errorString()));
            }
            // Loaded first, as the program does at start, so saved feeds are not loaded twice.
            RSSFeed::fetchFeeds(&context);
        }
        QString path() const { return home.dataHome() + QStringLiteral("/store.sql"); }
        RSSFeed *addFeed(const std::optional<QString> &name, const QString &url)
        {
            RSSFeed *feed = RSSFeed::insert(&context);
            feed->setName(name);
            feed->setUrl(url);
            return feed;
        }
    };

    static QStringList column(const QAbstractItemModel &model, int column)
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row) {
            values.append(model.index(row, column).data().toString());
        }
        return values;
    }

private Q_SLOTS:
    void rowsAreSortedByName()
    {
        Store store;
        store.addFeed(QStringLiteral("b feed"), QStringLiteral("http://b.example/"));
        store.addFeed(QStringLiteral("A feed"), QStringLiteral("http://a.example/"));
        store.addFeed(std::nullopt, QStringLiteral("http://nameless.example/"));
        FeedTableModel model(&store.context);
        QCOMPARE(column(model, FeedTableModel::NameColumn), (QStringList{"", "A feed", "b feed"}));

        // A renamed feed moves to its new place at once.
        QVERIFY(model.setData(model.index(1, FeedTableModel::NameColumn), QStringLiteral("c feed")));
        QCOMPARE(column(model, FeedTableModel::NameColumn), (QStringList{"", "b feed", "c feed"}));
        // A feed added behind the model's back (an import, the command line) shows up on the
        // next turn of the event loop.
        store.addFeed(QStringLiteral("a new one"), QStringLiteral("http://new.example/"));
        QTRY_COMPARE(column(model, FeedTableModel::NameColumn), (QStringList{"", "a new one", "b feed", "c feed"}));
    }

    void typedAddressGoesThroughTheFeed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<int>("unusable");

        QTest::newRow("feed scheme reads as http") << "feed://x/y" << std::optional<QString>("http://x/y") << 0;
        QTest::newRow("pasted with spaces and a line break") << " https://a.example/f\n"
                                                             << std::optional<QString>("https://a.example/f") << 0;
        QTest::newRow("cleared field clears the address") << "" << std::optional<QString>() << 0;
        QTest::newRow("no scheme: kept to fix, and reported")
            << "example.org/feed" << std::optional<QString>("example.org/feed") << 1;
        QTest::newRow("unknown scheme") << "gopher://example.org/" << std::optional<QString>("gopher://example.org/")
                                        << 1;
    }

    void typedAddressGoesThroughTheFeed()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);
        QFETCH(int, unusable);
        Store store;
        RSSFeed *feed = store.addFeed(QStringLiteral("Feed"), QStringLiteral("https://old.example/rss"));
        FeedTableModel model(&store.context);
        QSignalSpy reported(&model, &FeedTableModel::unusableAddress);
        const QModelIndex url = model.index(0, FeedTableModel::UrlColumn);

        QVERIFY(model.setData(url, typed));
        QCOMPARE(feed->url(), stored);
        QCOMPARE(url.data().toString(), stored.value_or(QString()));
        QCOMPARE(reported.size(), unusable);

        store.context.undoManager()->undo();
        QCOMPARE(feed->url(), QStringLiteral("https://old.example/rss"));
        QCOMPARE(url.data().toString(), QStringLiteral("https://old.example/rss"));
        store.context.undoManager()->redo();
        QCOMPARE(feed->url(), stored);
    }

    void credentialsOfATypedAddressBecomeTheFeeds_data()
    {
        using S = std::optional<QString>;
        QTest::addColumn<S>("login"); // the feed's before the edit
        QTest::addColumn<S>("password");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<S>("expectedLogin");
        QTest::addColumn<S>("expectedPassword");

        QTest::newRow("both from the address")
            << S() << S() << "http://eve:Eve%20PW@b.example/rss" << S("eve") << S("Eve PW");
        QTest::newRow("login given, password from the address")
            << S("kim") << S() << "http://eve:EvePW@b.example/rss" << S("kim") << S("EvePW");
        QTest::newRow("both given") << S("kim") << S("mine") << "http://eve:EvePW@b.example/rss" << S("kim")
                                    << S("mine");
    }

    // A password typed into the address once showed in the table and the menu.
    void credentialsOfATypedAddressBecomeTheFeeds()
    {
        using S = std::optional<QString>;
        QFETCH(S, login);
        QFETCH(S, password);
        QFETCH(QString, typed);
        QFETCH(S, expectedLogin);
        QFETCH(S, expectedPassword);
        Store store;
        RSSFeed *feed = store.addFeed(std::nullopt, QStringLiteral("https://old.example/rss"));
        feed->setLogin(login);
        feed->setPassword(password);
        FeedTableModel model(&store.context);
        const QModelIndex url = model.index(0, FeedTableModel::UrlColumn);

        QVERIFY(model.setData(url, typed));
        QCOMPARE(feed->url(), QStringLiteral("http://b.example/rss"));
        QCOMPARE(url.data().toString(), QStringLiteral("http://b.example/rss"));
        QCOMPARE(feed->login(), expectedLogin);
        QCOMPARE(feed->password(), expectedPassword);
        // Typing the same address again changes nothing.
        const int steps = store.context.undoManager()->count();
        QVERIFY(model.setData(url, typed));
        QCOMPARE(store.context.undoManager()->count(), steps);

        // One undo takes back the address with its credentials.
        store.context.undoManager()->undo();
        QCOMPARE(feed->url(), QStringLiteral("https://old.example/rss"));
        QCOMPARE(feed->login(), login);
        QCOMPARE(feed->password(), password);
    }

    void unchangedEditLeavesNoUndoStep()
    {
        Store store;
        store.addFeed(QStringLiteral("Feed"), QStringLiteral("https://old.example/rss"))
            ->setPassword(QStringLiteral("secret"));
        FeedTableModel model(&store.context);
        for (int column : {FeedTableModel::NameColumn, FeedTableModel::UrlColumn, FeedTableModel::PasswordColumn}) {
            const QModelIndex index = model.index(0, column);
            const int role = column == FeedTableModel::PasswordColumn ? FeedTableModel::PasswordRole : Qt::EditRole;
            QVERIFY(model.setData(index, index.data(role)));
        }
        QCOMPARE(store.context.undoManager()->count(), 0);
    }

    void passwordNeverShowsInClear()
    {
        Store store;
        RSSFeed *feed = store.addFeed(QStringLiteral("Private"), QStringLiteral("https://private.example/rss"));
        feed->setLogin(QStringLiteral("kim"));
        feed->setPassword(QStringLiteral("hunter2"));
        FeedTableModel model(&store.context);
        for (int column = 0; column < FeedTableModel::ColumnCount; ++column) {
            for (int role :
                 {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)}) {
                const QString shown = model.index(0, column).data(role).toString();
                QVERIFY2(!shown.contains(QLatin1String("hunter2")),
                         qPrintable(QStringLiteral("column %1 role %2").arg(column).arg(role)));
            }
        }
        const QModelIndex password = model.index(0, FeedTableModel::PasswordColumn);
        QCOMPARE(password.data().toString(), QString(8, QChar(0x2022)));
        QCOMPARE(password.data(FeedTableModel::PasswordRole).toString(), QStringLiteral("hunter2"));

        QVERIFY(model.setData(password, QStringLiteral("longer password")));
        QCOMPARE(feed->password(), QStringLiteral("longer password"));
        // Its length does not show either.
        QCOMPARE(password.data().toString(), QString(8, QChar(0x2022)));
        QVERIFY(model.setData(password, QString()));
        QCOMPARE(feed->password(), std::nullopt);
        QCOMPARE(password.data().toString(), QString());
    }

    void showInRecentListIsACheckBox()
    {
        Store store;
        RSSFeed *feed = store.addFeed(QStringLiteral("Feed"), QStringLiteral("https://a.example/rss"));
        FeedTableModel model(&store.context);
        const QModelIndex recent = model.index(0, FeedTableModel::ShowInRecentListColumn);
        QVERIFY(model.flags(recent).testFlag(Qt::ItemIsUserCheckable));
        QVERIFY(!model.flags(model.index(0, FeedTableModel::StatusColumn)).testFlag(Qt::ItemIsEditable));
        QVERIFY(model.setData(recent, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(feed->showInRecentList());
        QCOMPARE(recent.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        store.context.undoManager()->undo();
        QVERIFY(!feed->showInRecentList());
    }

    // The interval column shows the interval in force and takes "auto" or seconds; anything
    // else leaves it as it was.
    void intervalColumn_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qint64>("interval"); // -1: auto
        QTest::addColumn<QString>("shown");

        QTest::newRow("seconds") << "600" << true << 600LL << "10 min";
        QTest::newRow("a day in seconds") << " 86400 " << true << 86400LL << "1 d";
        QTest::newRow("auto, lengthened by the feed's ttl") << "auto" << true << -1LL << "auto (1 h, from the feed)";
        QTest::newRow("cleared: auto") << "" << true << -1LL << "auto (1 h, from the feed)";
        QTest::newRow("below 30 s, refused") << "29" << false << 90LL << "90 s";
        QTest::newRow("beyond a week, refused") << "604801" << false << 90LL << "90 s";
        QTest::newRow("words, refused") << "hourly" << false << 90LL << "90 s";
    }
    void intervalColumn()
    {
        QFETCH(QString, typed);
        QFETCH(bool, taken);
        QFETCH(qint64, interval);
        QFETCH(QString, shown);
        Store store;
        RSSFeed *feed = store.addFeed(QStringLiteral("Feed"), QStringLiteral("https://a.example/rss"));
        const std::unique_ptr<XmlDocument> document =
            XmlDocument::fromData("<rss><channel><ttl>60</ttl></channel></rss>");
        feed->parseDocument(document.get());
        feed->setInterval(90);
        FeedTableModel model(&store.context);
        const QModelIndex index = model.index(0, FeedTableModel::IntervalColumn);
        QCOMPARE(model.setData(index, typed), taken);
        QCOMPARE(feed->interval(), interval < 0 ? std::nullopt : std::optional<qint64>(interval));
        QCOMPARE(index.data().toString(), shown);
    }

    void notifyIsACheckBox()
    {
        Store store;
        RSSFeed *feed = store.addFeed(QStringLiteral("Feed"), QStringLiteral("https://a.example/rss"));
        FeedTableModel model(&store.context);
        const QModelIndex notify = model.index(0, FeedTableModel::NotifyColumn);
        QCOMPARE(notify.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
        QCOMPARE(model.index(0, FeedTableModel::IntervalColumn).data().toString(), QStringLiteral("auto (5 min)"));
        QVERIFY(model.setData(notify, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!feed->notifies());
        store.context.undoManager()->undo();
        QVERIFY(feed->notifies());
    }

    void removeDeletesTheFeedAndItsEntries()
    {
        Store store;
        RSSFeed *doomed = store.addFeed(QStringLiteral("Doomed"), QStringLiteral("https://doomed.example/rss"));
        store.addFeed(QStringLiteral("Kept"), QStringLiteral("https://kept.example/rss"));
        for (const QString &guid : {QStringLiteral("one"), QStringLiteral("two")}) {
            RSSItem *item = RSSItem::insert(&store.context);
            item->setGuid(guid);
            doomed->addFeedEntry(item);
        }
        QVERIFY(store.context.save());
        FeedTableModel model(&store.context);

        model.removeFeeds({0});
        QCOMPARE(column(model, FeedTableModel::NameColumn), QStringList{"Kept"});
        QVERIFY(store.context.save());
        QCOMPARE(countRows(store.path(), QStringLiteral("SELECT COUNT(*) FROM RSSFeed")), 1);
        QCOMPARE(countRows(store.path(), QStringLiteral("SELECT COUNT(*) FROM RSSItem")), 0);
    }

    void statusFollowsTheChecks()
    {
        Store store;
        RSSFeed *feed = store.addFeed(QStringLiteral("Feed"), QStringLiteral("https://a.example/rss"));
        FeedTableModel model(&store.context);
        const QModelIndex status = model.index(0, FeedTableModel::StatusColumn);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QCOMPARE(status.data().toString(), QStringLiteral("Not checked yet"));

        feed->setErrorMessage(QStringLiteral("Failed 404 Not Found https://a.example/rss"));
        QCOMPARE(status.data().toString(), QStringLiteral("Failed 404 Not Found https://a.example/rss"));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().first().value<QModelIndex>(), status);

        feed->setErrorMessage(QString());
        QCOMPARE(status.data().toString(), QStringLiteral("Connected"));
    }

    void opmlRoundTrip()
    {
        Store store;
        FakeAlerts alerts;
        store.addFeed(QStringLiteral("Kernel Notes"), QStringLiteral("https://kernel-notes.example.org/feed.xml"));
        SubscriptionWindow window(&store.context, &alerts);
        FeedTableModel *model = window.model();

        QVERIFY(window.importOpml(testDataPath(QStringLiteral("opml/nested-folders.opml"))));
        // Only the entry that is no address is worth a word; the known feed is skipped quietly.
        QCOMPARE(alerts.presentedErrors.size(), 1);
        QVERIFY(alerts.presentedErrors.first().contains(QLatin1String("not a url at all")));
        const QStringList urls = column(*model, FeedTableModel::UrlColumn);
        QVERIFY(urls.contains(QStringLiteral("http://papers.example.org/cpp/index.rdf")));
        QCOMPARE(urls.count(QStringLiteral("https://kernel-notes.example.org/feed.xml")), 1);
        QVERIFY(!urls.contains(QStringLiteral("not a url at all")));

        const QString exported = store.home.path() + QStringLiteral("/exported.opml");
        QVERIFY(window.exportOpml(exported));
        QString error;
        const std::optional<QList<Subscription>> read = OpmlReader::readFile(exported, &error);
        QVERIFY2(read, qPrintable(error));
        QStringList readUrls;
        for (const Subscription &subscription : *read) {
            readUrls.append(subscription.url);
        }
        QCOMPARE(readUrls, urls);

        // Importing its own export again adds nothing.
        const int rows = model->rowCount();
        QVERIFY(window.importOpml(exported));
        QCOMPARE(model->rowCount(), rows);
        QCOMPARE(alerts.presentedErrors.size(), 1);
    }

    void opmlFailuresAreReported_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("a feed, not OPML")
            << testDataPath(QStringLiteral("opml/not-opml.xml")) << "not an OPML document";
        QTest::newRow("missing file") << QStringLiteral("/nonexistent/subscriptions.opml") << "cannot read";
    }

    void opmlFailuresAreReported()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        Store store;
        FakeAlerts alerts;
        SubscriptionWindow window(&store.context, &alerts);
        QVERIFY(!window.importOpml(path));
        QCOMPARE(window.model()->rowCount(), 0);
        QCOMPARE(alerts.presentedErrors.size(), 1);
        QVERIFY2(alerts.presentedErrors.first().contains(message), qPrintable(alerts.presentedErrors.first()));

        QVERIFY(!window.exportOpml(store.home.path() + QStringLiteral("/no/such/folder/out.opml")));
        QCOMPARE(alerts.presentedErrors.size(), 2);
    }

    void statusSaysOnceThatPasswordsStayInTheStore()
    {
        Store store;
        FakeAlerts alerts;
        FakePasswordStore keyring;
        keyring.refuses = true;
        FeedPasswords::instance()->setKeyring(&keyring);
        const auto uninstall = qScopeGuard([] { FeedPasswords::instance()->setKeyring(nullptr); });
        SubscriptionWindow window(&store.context, &alerts);
        QVERIFY(window.status()->isHidden());
        const auto addPrivateFeed = [&store](const QString &address) {
            RSSFeed *feed = store.addFeed(QStringLiteral("Feed"), address);
            feed->setLogin(QStringLiteral("kim"));
            feed->setPassword(QStringLiteral("pw"));
        };
        addPrivateFeed(QStringLiteral("https://a.example/rss"));
        QTRY_VERIFY(!window.status()->isHidden());
        QVERIFY2(window.status()->text().startsWith(QStringLiteral("Feed passwords stay in the store")),
                 qPrintable(window.status()->text()));
        // A keyring that refused is not asked again in this run, and a window opened later says so too.
        addPrivateFeed(QStringLiteral("https://b.example/rss"));
        QCOMPARE(keyring.requests, 1);
        SubscriptionWindow later(&store.context, &alerts);
        QCOMPARE(later.status()->text(), window.status()->text());
        QVERIFY(!later.status()->isHidden());
    }

    void closingKeepsAHalfTypedAddress()
    {
        Store store;
        FakeAlerts alerts;
        RSSFeed *feed = store.addFeed(QStringLiteral("Feed"), QStringLiteral("https://old.example/rss"));
        SubscriptionWindow window(&store.context, &alerts);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const QModelIndex url = window.model()->index(0, FeedTableModel::UrlColumn);
        window.table()->setCurrentIndex(url);
        window.table()->edit(url);
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("feed://typed.example/rss"));
        QCOMPARE(feed->url(), QStringLiteral("https://old.example/rss"));

        window.close();
        QCOMPARE(feed->url(), QStringLiteral("http://typed.example/rss"));
        QVERIFY(window.isHidden());
    }

    void addStartsEditingTheAddressOfANewFeed()
    {
        Store store;
        FakeAlerts alerts;
        store.addFeed(QStringLiteral("Existing"), QStringLiteral("https://a.example/rss"));
        SubscriptionWindow window(&store.context, &alerts);
        window.makeKeyAndOrderFront();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.addFeed();
        QCOMPARE(window.model()->rowCount(), 2);
        const QModelIndex current = window.table()->currentIndex();
        QCOMPARE(current.column(), int(FeedTableModel::UrlColumn));
        QCOMPARE(window.model()->feedAt(current.row())->lastFetchDate(), distantPast());
        QTRY_VERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    }

    void addAcceptsAWebsiteAddress_data()
    {
        QTest::addColumn<QByteArray>("typed"); // a path on the test server
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QStringList>("offered"); // empty: no choice was shown
        QTest::addColumn<QByteArray>("subscribed");

        const QStringList both{QStringLiteral("News (%1/news.rss)"), QStringLiteral("%1/comments.atom")};
        QTest::newRow("page, second feed chosen") << QByteArray("/") << 1 << both << QByteArray("/comments.atom");
        QTest::newRow("page, nothing chosen") << QByteArray("/") << -1 << both << QByteArray("/");
        QTest::newRow("a feed is taken as it is")
            << QByteArray("/news.rss") << 0 << QStringList() << QByteArray("/news.rss");
    }

    void addAcceptsAWebsiteAddress()
    {
        QFETCH(QByteArray, typed);
        QFETCH(int, chosen);
        QFETCH(QStringList, offered);
        QFETCH(QByteArray, subscribed);

        HttpTestServer server;
        const QString root = server.url(QString()).toString();
        server.setResponse("/",
                           HttpTestResponse::ok("<html><head>"
                                                "<link rel=alternate type=application/rss+xml href=news.rss title=News>"
                                                "<link rel=alternate type=application/atom+xml href=/comments.atom>"
                                                "</head></html>",
                                                "text/html"));
        const QByteArray rss = "<rss version='2.0'><channel><title>News</title></channel></rss>";
        server.setResponse("/news.rss", HttpTestResponse::ok(rss));
        server.setResponse("/comments.atom", HttpTestResponse::ok("<feed><title>Comments</title></feed>"));
        Store store;
        store.context.setChecksFeeds(true);
        FakeAlerts alerts;
        alerts.chosenItem = chosen;
        SubscriptionWindow window(&store.context, &alerts);
        window.addFeed();
        RSSFeed *feed = window.model()->feedAt(window.table()->currentIndex().row());
        QVERIFY(window.model()->setData(window.table()->currentIndex(), root + QString::fromLatin1(typed)));

        // The page's own check and the look for its feeds both end; what is offered comes after.
        QTRY_VERIFY(server.requests(typed).size() >= 2 && !feed->isDownloading());
        QTRY_COMPARE(alerts.choicesShown.size(), offered.isEmpty() ? 0 : 1);
        if (!offered.isEmpty()) {
            QCOMPARE(alerts.choicesShown.first().items,
                     QStringList({offered.at(0).arg(root), offered.at(1).arg(root)}));
        }
        QCOMPARE(feed->url(), root + QString::fromLatin1(subscribed));
        QTRY_VERIFY(!feed->isDownloading());
        QCOMPARE(alerts.presentedErrors, QStringList());
    }

    void windowLevels()
    {
        Store store;
        FakeAlerts alerts;
        SubscriptionWindow subscriptions(&store.context, &alerts);
        PreferencesWindow preferences(&alerts);
        AboutWindow about;
        QVERIFY(subscriptions.isFloating());
        QVERIFY(preferences.isFloating());
        QVERIFY(!about.isFloating());
        QCOMPARE(subscriptions.windowTitle(), QStringLiteral("Subscriptions"));
        QCOMPARE(preferences.windowTitle(), QStringLiteral("Preferences"));
        QCOMPARE(about.windowTitle(), QStringLiteral("About RSS Brevlin"));
        QCOMPARE(AboutWindow::version(), QStringLiteral(BREVLIN_VERSION));
    }

    void eachControlWritesItsKeyWithItsType_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("interval, a real") << Preferences::checkInterval << QVariant(45.5);
        QTest::newRow("interval, whole minutes") << Preferences::checkInterval << QVariant(600.0);
        QTest::newRow("top entries") << Preferences::showTopEntriesCount << QVariant(4);
        QTest::newRow("top entries without limit") << Preferences::showTopEntriesCount << QVariant(-1);
        QTest::newRow("history") << Preferences::maximumEntryHistoryCount << QVariant(250);
        QTest::newRow("away minutes") << Preferences::pinGrowlMinutes << QVariant(15);
        const QVariantMap defaults = RSSBrevlinController::defaultsDictionary();
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (it.value().typeId() == QMetaType::Bool) {
                QTest::newRow(qPrintable(it.key())) << it.key() << QVariant(!it.value().toBool());
            }
        }
    }

    void eachControlWritesItsKeyWithItsType()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        PreferencesHome home;
        FakeAlerts alerts;
        PreferencesWindow window(&alerts);
        UserDefaults *defaults = UserDefaults::standardUserDefaults();
        QSignalSpy changed(defaults, &UserDefaults::changed);

        QWidget *control = window.findChild<QWidget *>(key);
        QVERIFY(control);
        if (auto *real = qobject_cast<QDoubleSpinBox *>(control)) {
            real->setValue(value.toDouble());
        } else if (auto *count = qobject_cast<QSpinBox *>(control)) {
            count->setValue(value.toInt());
        } else {
            qobject_cast<QCheckBox *>(control)->setChecked(value.toBool());
        }
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toString(), key);
        const QVariant stored = defaults->objectForKey(key);
        QCOMPARE(stored.typeId(), value.typeId());
        QCOMPARE(stored, value);
    }

    void preferencesFollowChangesMadeElsewhere()
    {
        PreferencesHome home;
        FakeAlerts alerts;
        PreferencesWindow window(&alerts);
        UserDefaults *defaults = UserDefaults::standardUserDefaults();
        auto *interval = window.findChild<QDoubleSpinBox *>(Preferences::checkInterval);
        auto *note = interval->parentWidget()->findChild<QLabel *>();
        QCOMPARE(interval->value(), 300.0);
        QVERIFY(note->isHidden());

        defaults->setObject(-5.0, Preferences::checkInterval);
        // Shown as stored, never clamped where nobody sees it, with a word on what it means.
        QCOMPARE(interval->value(), -5.0);
        QVERIFY(!note->isHidden());
        QCOMPARE(defaults->doubleForKey(Preferences::checkInterval), -5.0);
        QVERIFY2(note->text().contains(QLatin1String("at most every 30 s")), qPrintable(note->text()));
        defaults->setObject(1e12, Preferences::checkInterval);
        QCOMPARE(interval->value(), 1e12);
        QVERIFY2(note->text().contains(QLatin1String("at least every 7 days")), qPrintable(note->text()));
        QVERIFY(!note->isHidden());
        defaults->setObject(604800.0, Preferences::checkInterval);
        QVERIFY(note->isHidden());

        defaults->setObject(3, Preferences::showTopEntriesCount);
        QCOMPARE(window.findChild<QSpinBox *>(Preferences::showTopEntriesCount)->value(), 3);
        defaults->setObject(false, Preferences::hideTopEntriesFromHistory);
        QVERIFY(!window.findChild<QCheckBox *>(Preferences::hideTopEntriesFromHistory)->isChecked());
        defaults->removeObjectForKey(Preferences::hideTopEntriesFromHistory);
        QVERIFY(window.findChild<QCheckBox *>(Preferences::hideTopEntriesFromHistory)->isChecked());
    }

    void wrongTypedValueShowsTheDefault()
    {
        PreferencesHome home;
        setPreference(Preferences::checkInterval, QStringLiteral("lots"));
        setPreference(Preferences::maximumEntryHistoryCount, QStringLiteral("many"));
        setPreference(Preferences::enableSubLinksInMenu, QStringLiteral("sure"));
        // A fresh read of the file, as at the next start.
        UserDefaults::resetStandardUserDefaults();
        RSSBrevlinController::initialize();
        FakeAlerts alerts;
        PreferencesWindow window(&alerts);
        QCOMPARE(window.findChild<QDoubleSpinBox *>(Preferences::checkInterval)->value(), 300.0);
        QCOMPARE(window.findChild<QSpinBox *>(Preferences::maximumEntryHistoryCount)->value(), 100);
        QVERIFY(window.findChild<QCheckBox *>(Preferences::enableSubLinksInMenu)->isChecked());
        // Showing a value writes nothing back.
        QCOMPARE(UserDefaults::standardUserDefaults()->objectForKey(Preferences::checkInterval).toString(),
                 QStringLiteral("lots"));
    }

    void desktopEntryQuotesTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");

        QTest::newRow("plain path") << "/usr/bin/rss-brevlin"
                                    << "\"/usr/bin/rss-brevlin\"";
        QTest::newRow("space") << "/opt/My Apps/rss-brevlin"
                               << "\"/opt/My Apps/rss-brevlin\"";
        QTest::newRow("double quote") << "/opt/a\"b/rss"
                                      << "\"/opt/a\\\\\"b/rss\"";
        QTest::newRow("dollar and backtick") << "/opt/$HOME`x`/rss"
                                             << "\"/opt/\\\\$HOME\\\\`x\\\\`/rss\"";
        QTest::newRow("backslash") << "/opt/a\\b/rss"
                                   << "\"/opt/a\\\\\\\\b/rss\"";
        QTest::newRow("percent is no field code") << "/opt/100%f/rss"
                                                  << "\"/opt/100%%f/rss\"";
    }

    void desktopEntryQuotesTheProgram()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(QString::fromUtf8(LoginAutostart::desktopEntry(program)),
                 QStringLiteral("[Desktop Entry]\nType=Application\nName=RSS Brevlin\nExec=%1\nIcon=rss-brevlin\n"
                                "X-GNOME-Autostart-enabled=true\n")
                     .arg(exec));
    }

    void startAtLoginWritesAndRemovesTheEntry()
    {
        PreferencesHome home;
        FakeAlerts alerts;
        const QString path = home.configHome() + QStringLiteral("/autostart/rss-brevlin.desktop");
        QCOMPARE(LoginAutostart::filePath(), path);
        PreferencesWindow window(&alerts);
        auto *box = window.findChild<QCheckBox *>(QStringLiteral("Start at login"));
        QVERIFY(!box->isChecked());

        box->setChecked(true);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), LoginAutostart::desktopEntry(QCoreApplication::applicationFilePath()));
        QVERIFY(LoginAutostart().isEnabled());

        box->setChecked(false);
        QVERIFY(!QFile::exists(path));
        QVERIFY(LoginAutostart().setEnabled(false));
        QVERIFY(alerts.presentedErrors.isEmpty());
    }

    void startAtLoginFailureIsReported()
    {
        PreferencesHome home;
        FakeAlerts alerts;
        // A file where the folder belongs: nothing can be written below it.
        QVERIFY(QDir().mkpath(home.configHome()));
        QFile blocker(home.configHome() + QStringLiteral("/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LoginAutostart autostart;
        QVERIFY(!autostart.setEnabled(true));
        QVERIFY(!autostart.errorString().isEmpty());

        PreferencesWindow window(&alerts);
        auto *box = window.findChild<QCheckBox *>(QStringLiteral("Start at login"));
        box->setChecked(true);
        QCOMPARE(alerts.presentedErrors.size(), 1);
        QVERIFY(!box->isChecked());
    }
};

QTEST_MAIN(tst_Windows)
#include "tst_windows.moc"
