// The result grid on its own: shape, fixed row and column, widths, copy; and the width text's conversion.
#include "core/console/ConsoleRun.h"
#include "toolkit/StringGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTest>

namespace {

FlatTable table(const QList<QStringList>& rows) {
    FlatTable t;
    t.begin(rows.isEmpty() ? 0 : int(rows.first().size()), int(rows.size()));
    for (const QStringList& row : rows)
        for (const QString& cell : row)
            t.append(cell.toUtf8());
    t.finish();
    return t;
}

// Records the text of every grid cell that the style is asked to paint.
class PaintedTexts final : public QProxyStyle {
public:
    QStringList texts;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ItemViewItem)
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option))
                const_cast<PaintedTexts*>(this)->texts << item->text;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

class TestStringGrid : public QObject {
    Q_OBJECT

private slots:
    void startsWithFiveByFiveEmptyCellsOf64Pixels() {
        StringGrid grid;
        QCOMPARE(grid.colCount(), 5);
        QCOMPARE(grid.rowCount(), 5);
        QCOMPARE(grid.defaultColWidth(), 64);
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(grid.colWidth(c), 64);
            for (int r = 0; r < 5; ++r)
                QVERIFY(grid.cell(c, r).isEmpty());
        }
        QCOMPARE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid.selectionMode(), QAbstractItemView::ContiguousSelection);
    }

    void fixedRowAndColumnAreTheHeaders() {
        StringGrid grid;
        grid.setTable(table({{"ID", "Name", "Pass"}, {"1", "ann", "x"}, {"2", "bob", ""}}));
        QAbstractItemModel* m = grid.model();
        QCOMPARE(m->columnCount(), 2);
        QCOMPARE(m->rowCount(), 2);
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(m->headerData(1, Qt::Vertical).toString(), QStringLiteral("2"));
        QCOMPARE(m->data(m->index(1, 0)).toString(), QStringLiteral("bob"));
        QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(grid.cell(0, 0), QStringLiteral("ID"));
        QCOMPARE(grid.cell(7, 7), QString());
    }

    void widthsStayUnlessTheDefaultChanges() {
        StringGrid grid;
        grid.setDefaultColWidth(100);
        grid.setTable(table({{"a", "b", "c"}, {"1", "2", "3"}}));
        grid.setColWidth(1, 30);
        grid.setDefaultColWidth(100);
        grid.setTable(table({{"a", "b", "c", "d"}}));
        QCOMPARE(grid.colWidth(1), 30);
        QCOMPARE(grid.colWidth(3), 100); // a new column gets the default
        grid.setDefaultColWidth(0);
        for (int c = 0; c < 4; ++c)
            QCOMPARE(grid.colWidth(c), 0);
    }

    // The rows of the selection with the fixed column and the field names; the selected columns only.
    void copiesTheSelectedRowsAsTabSeparatedLines() {
        StringGrid grid;
        grid.setTable(table({{"ID", "A", "B"}, {"1", "x", "y"}, {"2", "z", "w"}}));
        grid.selectAll();
        QTest::keySequence(&grid, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ID\tA\tB\n1\tx\ty\n2\tz\tw\n"));
        grid.clearSelection();
        grid.selectionModel()->select(grid.model()->index(1, 1), QItemSelectionModel::Select);
        QTest::keySequence(&grid, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ID\tB\n2\tw\n"));
    }

    // A long value shows only its start (cut between characters, marked by an ellipsis), in the body and in
    // the fixed row and column alike, while cell() and Ctrl+C give every value whole, byte for byte.
    void longValuesShowTheirStartAndCopyWhole_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("3 MB of Base64") << QByteArray("QUJD").repeated(786432);
        // One ASCII byte first puts the cut inside a two-byte letter.
        QTest::newRow("Cyrillic, odd cut") << QByteArray("a") + QByteArray("Ж").repeated(200000);
        QTest::newRow("four-byte letters") << QByteArray("ab") + QByteArray("😀").repeated(100000);
    }
    void longValuesShowTheirStartAndCopyWhole() {
        QFETCH(QByteArray, value);
        const QString whole = QString::fromUtf8(value);
        FlatTable t;
        t.begin(2, 3);
        for (const QByteArray& cell : {value, QByteArray("B"), QByteArray("1"), value, value, QByteArray("x")})
            t.append(cell);
        t.finish();
        PaintedTexts style; // outlives the grid that uses it
        StringGrid grid;
        grid.resize(569, 135);
        grid.setTable(std::move(t));
        grid.setStyle(&style);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        style.texts.clear();
        grid.viewport()->repaint();
        // What is painted follows the column's width (64 pixels), not the value's length.
        QVERIFY(!style.texts.isEmpty());
        QVERIFY2(style.texts.first().size() <= 66 && style.texts.first().endsWith(QChar(0x2026)),
                 qPrintable(style.texts.first()));
        QVERIFY(whole.startsWith(style.texts.first().chopped(1)));
        QVERIFY(!style.texts.first().chopped(1).back().isHighSurrogate()); // no half of a character

        QAbstractItemModel* m = grid.model();
        const QStringList shown{m->data(m->index(0, 0)).toString(), m->headerData(1, Qt::Vertical).toString()};
        QCOMPARE(m->data(m->index(1, 0)).toString(), QStringLiteral("x"));
        QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
        for (const QString& text : shown) {
            QVERIFY2(text.toUtf8().size() <= StringGrid::ShownBytes + 3, qPrintable(QString::number(text.size())));
            QVERIFY(text.toUtf8().size() > StringGrid::ShownBytes - 4);
            QVERIFY(text.endsWith(QChar(0x2026)));
            QVERIFY(whole.startsWith(text.chopped(1))); // no broken character at the cut
        }
        QCOMPARE(grid.cell(0, 0), whole);
        QCOMPARE(grid.cell(1, 1), whole);

        grid.selectAll();
        QTest::keySequence(&grid, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text().toUtf8(), value + "\tB\n1\t" + value + "\n" + value + "\tx\n");
        // A short value is shown as it is.
        QCOMPARE(StringGrid::shownText("Борис"), QStringLiteral("Борис"));
    }

    // Sizing a column to its contents measures whole short texts, and at most the shown start of a long one.
    void sizingToContentsMeasuresTheShownText() {
        StringGrid grid;
        grid.setTable(
            table({{"ID", "A", "B"}, {"1", "a long cell text", QString(QLatin1String("QUJD")).repeated(500000)}}));
        grid.resizeColumnToContents(0);
        grid.resizeColumnToContents(1);
        QVERIFY(grid.colWidth(1) >= grid.fontMetrics().horizontalAdvance(QStringLiteral("a long cell text")));
        QVERIFY(grid.colWidth(2) >= grid.fontMetrics().horizontalAdvance(QString(500, u'Q')));
        QVERIFY(grid.colWidth(2) <= grid.fontMetrics().horizontalAdvance(QString(StringGrid::ShownBytes + 40, u'W')));
    }

    void widthText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // INT_MIN + 1 marks "not a number"
        const int bad = std::numeric_limits<int>::min() + 1;
        QTest::newRow("plain") << "100" << 100;
        QTest::newRow("signed") << "+7" << 7;
        QTest::newRow("negative") << "-12" << -12;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("max") << "2147483647" << 2147483647;
        QTest::newRow("min") << "-2147483648" << std::numeric_limits<int>::min();
        QTest::newRow("over max") << "2147483648" << bad;
        QTest::newRow("letters") << "1e3" << bad;
        QTest::newRow("empty") << "" << bad;
        QTest::newRow("sign only") << "-" << bad;
        QTest::newRow("blank") << "1 " << bad;
        QTest::newRow("arabic-indic digits") << QStringLiteral("١٢") << bad;
    }
    void widthText() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const std::optional<int> got = parseColumnWidth(text);
        if (expected == std::numeric_limits<int>::min() + 1)
            QVERIFY(!got);
        else
            QCOMPARE(got, std::optional<int>(expected));
    }
};

QTEST_MAIN(TestStringGrid)
#include "tst_stringgrid.moc"
