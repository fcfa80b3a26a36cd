#pragma once

#include "Forms.h"
#include "TestServer.h"
#include "core/browser/BrowserState.h"
#include "unusershow.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <cstdint>
#include <memory>

// Set-up shared by the tests that drive the browser against the sandbox server. The helpers fail the test
// through QVERIFY; a caller that goes on to use what a helper made checks QTest::currentTestFailed() first.

// The table the browser works on, as the program's own database has it.
inline const QByteArray UserTable = "CREATE TABLE user (ID INT AUTO_INCREMENT PRIMARY KEY, Name VARCHAR(100), "
                                    "Pass VARCHAR(100), Foto LONGTEXT) CHARACTER SET utf8mb4";

// The test's own connection to the sandbox server; a server out of reach fails the test.
inline void connectAdmin(std::unique_ptr<TestServer::Admin>& admin) {
    const QString why = TestServer::unavailableReason();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    admin = std::make_unique<TestServer::Admin>();
}

// The browser reads its profile from the test's own settings folder, never the machine user's, and takes no
// password from the environment.
inline void useOwnBrowserProfile(const QTemporaryDir& config) {
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("DBCONSOLE_BROWSER_PASSWORD");
}

// A fresh database with the user table and, when given, these rows: the VALUES list of an INSERT of
// (Name, Pass, Foto).
inline void freshUserTable(TestServer::Admin& admin, const QByteArray& database, const QByteArray& rows = {}) {
    QVERIFY2(admin.freshDatabase(database), qPrintable(admin.error()));
    QVERIFY(admin.exec(UserTable));
    if (!rows.isEmpty())
        QVERIFY(admin.exec("INSERT INTO user (Name, Pass, Foto) VALUES " + rows));
}

// The program's windows created anew, as for a new run.
inline void openForms(std::unique_ptr<Forms>& forms, Dialogs& dialogs) {
    resetRunState();
    forms = std::make_unique<Forms>(dialogs);
}

// One browser cycle for the record at the position, as the navigation buttons run it.
inline void showRecordAt(std::uint32_t position) {
    RecordPos = position;
    frmUserShow->ConnectUser(SqlStatement::none(), recordWindowQuery(RecordPos));
}

// Runs body once the window is shown modally, from the event loop of its modal show. Server actions before
// the show wait in event loops of their own, so a plain queued call would run inside them instead.
inline void whenShownModally(QWidget* window, std::function<void()> body) {
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, body = std::move(body)] {
        if (!window->isVisible() || !window->isModal() || QApplication::activeModalWidget() != window)
            return;
        poll->deleteLater();
        poll->stop();
        body();
    });
    poll->start(10);
}

// Shows the window and waits until it is the active one, where keys and the clipboard reach it.
inline void showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// A picture of one colour with a white rectangle in its middle.
inline QImage sampleImage(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QPainter(&image).fillRect(w / 4, h / 4, w / 2, h / 2, Qt::white);
    return image;
}

// The image's file bytes in the format; quality -1 is the format's default.
inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Noise compresses badly: the JPEG of a noisy picture has about the size wanted.
inline QByteArray noisyJpeg(int w, int h, int quality) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    return encodedImage(image, "JPG", quality);
}
