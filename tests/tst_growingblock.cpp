// The result table's raw memory: each change of capacity gives at least what was asked for and keeps the
// bytes that still fit, on the heap, across the move into a mapping, in a mapping and past 4 GiB; shrinking
// a mapping and growing within what it has stay in place; a moved block takes its bytes along.
#include "core/table/GrowingBlock.h"

#include <QList>
#include <QTest>

#include <cstddef>
#include <map>

namespace {

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;
constexpr std::size_t GiB = 1024 * MiB;

// The byte written at an offset in the given step: differs from step to step and along the block.
char byteFor(std::size_t offset, int step) {
    return char((offset * 131 + std::size_t(step) * 29 + 7) & 0xFF);
}

// Where a step writes in a block of the size: every byte of a small block; in a large one a few bytes each
// side of its ends and in between, so that a mapping of gigabytes takes a few pages of memory.
QList<std::size_t> offsetsIn(std::size_t size) {
    QList<std::size_t> offsets;
    if (size <= 256 * KiB) {
        for (std::size_t at = 0; at < size; ++at)
            offsets << at;
        return offsets;
    }
    for (std::size_t at : {std::size_t(0), std::size_t(1), size / 3, size / 2, size - 4097, size - 2, size - 1})
        offsets << at;
    return offsets;
}

} // namespace

class TestGrowingBlock : public QObject {
    Q_OBJECT

private slots:
    void keepsTheBytesThatFit_data() {
        QTest::addColumn<QList<std::size_t>>("capacities");
        using Sizes = QList<std::size_t>;
        QTest::newRow("growing on the heap") << Sizes{1, 10, 1000, 100 * KiB};
        QTest::newRow("shrinking on the heap") << Sizes{100 * KiB, 1000, 3};
        QTest::newRow("heap into a mapping") << Sizes{1000, 128 * KiB - 1, 128 * KiB, 5 * MiB};
        QTest::newRow("full heap block into a mapping") << Sizes{128 * KiB - 1, 3 * MiB};
        QTest::newRow("growing mapping") << Sizes{200 * KiB, 3 * MiB, 64 * MiB, 64 * MiB + 1, 300 * MiB};
        QTest::newRow("mapping shrinks and grows again") << Sizes{64 * MiB, 5000, 1, 100 * MiB};
        QTest::newRow("emptied and used again") << Sizes{1 * MiB, 0, 10, 0, 300 * KiB};
        QTest::newRow("past 4 GiB") << Sizes{1 * GiB, 4 * GiB + 5 * MiB + 3, 6 * GiB, 2 * GiB};
    }
    void keepsTheBytesThatFit() {
        QFETCH(QList<std::size_t>, capacities);
        GrowingBlock block;
        QCOMPARE(block.capacity(), std::size_t(0));
        std::map<std::size_t, char> written;
        for (int step = 0; step < capacities.size(); ++step) {
            const std::size_t size = capacities[step];
            block.setCapacity(size);
            QVERIFY2(block.capacity() >= size, qPrintable(QStringLiteral("step %1").arg(step)));
            QVERIFY(size == 0 || block.data() != nullptr);
            written.erase(written.lower_bound(size), written.end());
            for (const auto& [at, byte] : written)
                QVERIFY2(block.data()[at] == byte, qPrintable(QStringLiteral("step %1, offset %2").arg(step).arg(at)));
            for (const std::size_t at : offsetsIn(size))
                block.data()[at] = written[at] = byteFor(at, step);
        }
    }

    // A mapping that shrinks, or grows within the pages it has, stays where it is: nothing is copied.
    void mappingChangesInPlace_data() {
        QTest::addColumn<std::size_t>("from");
        QTest::addColumn<std::size_t>("to");
        QTest::newRow("shrinks") << 64 * MiB << 1 * MiB;
        QTest::newRow("shrinks to a byte") << 10 * MiB << std::size_t(1);
        QTest::newRow("grows within its pages") << 3 * MiB << 3 * MiB + 512 * KiB;
    }
    void mappingChangesInPlace() {
        QFETCH(std::size_t, from);
        QFETCH(std::size_t, to);
        GrowingBlock block;
        block.setCapacity(from);
        char* const before = block.data();
        block.data()[0] = 'a';
        block.setCapacity(to);
        QCOMPARE(static_cast<void*>(block.data()), static_cast<void*>(before));
        QCOMPARE(block.data()[0], 'a');
        QVERIFY(block.capacity() >= to);
    }

    // Moving hands the bytes over and leaves the source empty, on the heap and in a mapping.
    void moveTakesTheBytes_data() {
        QTest::addColumn<std::size_t>("size");
        QTest::newRow("heap") << std::size_t(1000);
        QTest::newRow("mapping") << 3 * MiB;
    }
    void moveTakesTheBytes() {
        QFETCH(std::size_t, size);
        GrowingBlock source;
        source.setCapacity(size);
        source.data()[0] = 'x';
        source.data()[size - 1] = 'y';
        char* const bytes = source.data();

        GrowingBlock moved(std::move(source));
        QCOMPARE(static_cast<void*>(moved.data()), static_cast<void*>(bytes));
        QCOMPARE(source.data(), nullptr); // NOLINT(bugprone-use-after-move): moved-from is empty by contract
        QCOMPARE(source.capacity(), std::size_t(0));

        GrowingBlock target;
        target.setCapacity(200 * KiB);
        target = std::move(moved);
        QCOMPARE(static_cast<void*>(target.data()), static_cast<void*>(bytes));
        QVERIFY(target.capacity() >= size);
        QCOMPARE(target.data()[0], 'x');
        QCOMPARE(target.data()[size - 1], 'y');
        QCOMPARE(moved.capacity(), std::size_t(0)); // NOLINT(bugprone-use-after-move)

        // The emptied source works as a new block.
        source.setCapacity(10);
        source.data()[9] = 'z';
        QCOMPARE(source.data()[9], 'z');
    }
};

QTEST_MAIN(TestGrowingBlock)
#include "tst_growingblock.moc"
