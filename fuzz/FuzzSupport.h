#pragma once

#include <QByteArray>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

// What every picture target needs once per process: a GUI application (the image plugins are found through
// it) on the offscreen platform, and silence from Qt's warnings, which the codecs emit for every bad input
// and which would otherwise cost more than the decode.
inline void fuzzInitialiseQt() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // QGuiApplication keeps a reference to argc for its whole life; libFuzzer's own arguments are not Qt's.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// A broken invariant is a finding like a crash: say which, and abort so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                   \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
