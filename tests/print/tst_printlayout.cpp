/*
 * Exercises PrintLayout, LayoutBlock and LayoutElement: their field defaults, the block and
 * element lookups, the built-in six-block layout, and the conversion to and from JSON through
 * toJson and fromJson. Fixtures start from kDefaultJson or from a layout's own toJson. setPath
 * then edits or removes one key, and parseValue turns text such as "[1, \"x\"]" into the value
 * placed there. The data-driven slots pair each edit with an expected outcome; tolerantReading
 * carries a Probe lambda in each row that turns the read layout into one string, so a single
 * QCOMPARE covers many different fields. sentinelLayout fills the output before a read so that a
 * failed read can be shown to leave it unchanged.
 */
#include "print/layout/printlayout.h"

#include "common/testenv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>

using Probe = std::function<QString(const PrintLayout&)>;
// Registering Probe as a metatype lets it be a QTest data column, which QFETCH in tolerantReading
// requires.
Q_DECLARE_METATYPE(Probe)

namespace {

// Any parse error or a root that is not an object aborts the whole run through qFatal rather than
// failing one case, since every check built on a broken fixture would be meaningless.
QJsonObject parseObject(const char* json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture JSON: %s", qPrintable(error.errorString()));
    return doc.object();
}

// A JSON value written as text ("12.5", "[1, \"x\"]", "\"abc\"").
QJsonValue parseValue(const QString& json)
{
    // Wrapping the text as the value of "v" lets bare scalars and strings parse, because
    // QJsonDocument::fromJson accepts only an object or array at the root. Text that fails to
    // parse gives an empty object, so value("v") is undefined, which setPath treats as a removal.
    return QJsonDocument::fromJson(QStringLiteral("{\"v\": %1}").arg(json).toUtf8()).object().value("v");
}

// Sets the value at a path of keys ("blocks/items/maxRows"), or removes it when `value` is undefined.
void setPath(QJsonObject& object, QStringList path, const QJsonValue& value)
{
    // path is taken by value and consumed one key per call: for "blocks/items/maxRows" the first
    // call takes "blocks", recurses with "items/maxRows", then with "maxRows", where the value is
    // finally set or removed.
    const QString key = path.takeFirst();
    if (path.isEmpty()) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        return;
    }
    // QJsonObject hands out copies, so the child is edited on its own and written back below. A
    // missing or non-object key yields an empty object here, so intermediate objects are created
    // as needed and a non-object value on the path is replaced.
    QJsonObject child = object.value(key).toObject();
    setPath(child, path, value);
    // Without this reinsertion the nested change would be lost, because child is only a copy.
    object.insert(key, child);
}

// Any layout that differs from everything the tests read, to prove "left untouched".
PrintLayout sentinelLayout()
{
    // Paper 1 by 2 and a single Totals block at x 99 match neither the defaults nor anything
    // fromJson produces from the fixtures, so equality with a fresh sentinel proves the output was
    // not written.
    PrintLayout layout;
    layout.paperWidth = 1;
    layout.paperHeight = 2;
    LayoutBlock b;
    b.kind = BlockKind::Totals;
    b.x = 99;
    layout.blocks = {b};
    return layout;
}

const LayoutBlock& blockOf(const PrintLayout& layout, BlockKind kind)
{
    // Static so the returned reference stays valid after return; an absent kind yields a
    // default-constructed block, letting probes print its field values instead of dereferencing
    // null.
    static const LayoutBlock none;
    const LayoutBlock* b = layout.block(kind);
    return b ? *b : none;
}

// Joins with commas using QString::number, so {10, 0, 20} gives "10,0,20" and an empty list gives
// an empty string.
QString numbers(const QList<double>& values)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v);
    return parts.join(',');
}

// Keys come out in stored order, so one string comparison checks both which elements exist and
// their order.
QString keys(const LayoutBlock& b)
{
    QStringList parts;
    for (const LayoutElement& e : b.elements)
        parts << e.key;
    return parts.join(',');
}

QString elementField(const PrintLayout& layout, BlockKind kind, const char* key,
                     const std::function<QString(const LayoutElement&)>& f)
{
    // "<missing>" cannot be mistaken for any formatted field value, so a dropped element shows up
    // distinctly from one with default fields.
    const LayoutElement* e = blockOf(layout, kind).element(QString::fromLatin1(key));
    return e ? f(*e) : QStringLiteral("<missing>");
}

QString yes(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The built-in layout's JSON form, key by key.
const char* const kDefaultJson = R"({
  "v": 1,
  "paper": {"w": 230, "h": 270, "contentLeft": 15, "contentRight": 215},
  "blocks": {
    "seller": {"enabled": true, "x": 15, "y": 10, "lineGap": 5, "fontPt": 9, "lineWidth": 180,
      "elements": {"nameThai": {"row": 0, "dx": 0}, "nameZh": {"row": 1, "dx": 0},
                   "nameEn": {"row": 2, "dx": 0}, "address": {"row": 3, "dx": 0},
                   "taxId": {"row": 4, "dx": 0}, "phone": {"row": 5, "dx": 0}}},
    "buyer": {"enabled": true, "x": 15, "y": 50, "lineGap": 8.5, "fontPt": 10, "lineWidth": 100,
      "elements": {"code": {"row": 0, "dx": 0}, "taxId": {"row": 0, "dx": 40},
                   "name": {"row": 1, "dx": 0}, "address": {"row": 2, "dx": 0},
                   "phone": {"row": 3, "dx": 0}}},
    "invoice": {"enabled": true, "x": 120, "y": 50, "lineGap": 8.5, "fontPt": 10, "lineWidth": 80,
      "elements": {"no": {"row": 0, "dx": 0}, "date": {"row": 1, "dx": 0},
                   "terms": {"row": 2, "dx": 0}, "due": {"row": 3, "dx": 0}}},
    "items": {"enabled": true, "x": 15, "y": 105, "lineGap": 5, "fontPt": 10, "lineWidth": 180,
      "rowHeight": 6, "maxRows": 15, "columns": [10, 80, 25, 25, 15, 35]},
    "words": {"enabled": true, "x": 15, "y": 208, "lineGap": 7, "fontPt": 10, "lineWidth": 120,
      "elements": {"words": {"row": 0, "dx": 0}}},
    "totals": {"enabled": true, "x": 150, "y": 208, "lineGap": 7, "fontPt": 10, "lineWidth": 60,
      "elements": {"totalAmount": {"row": 0, "dx": 0}, "discount": {"row": 1, "dx": 0},
                   "subTotal": {"row": 2, "dx": 0}, "vatRate": {"row": 3, "dx": 0},
                   "vatAmount": {"row": 3, "dx": 40}, "grandTotal": {"row": 4, "dx": 0}}}
  }
})";

} // namespace

// QTest runs the private slots in declaration order; each slot ending in _data supplies the rows
// for the slot of the same name without the suffix.
class TestPrintLayout : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every other slot.
    void initTestCase() { TestEnv::isolate(); }
    void recordDefaults();
    void blockKindNames();
    void lookupsFindFirstAndDetach();
    void defaultLayoutValues();
    void defaultLayoutJson();
    void roundTrip();
    void refusals_data();
    void refusals();
    void wordsFallback();
    void tolerantReading_data();
    void tolerantReading();
    void elementOrder_data();
    void elementOrder();
};

void TestPrintLayout::recordDefaults()
{
    const PrintLayout layout;
    QCOMPARE(layout.paperWidth, 230.0);
    QCOMPARE(layout.paperHeight, 270.0);
    QCOMPARE(layout.contentLeft, 15.0);
    QCOMPARE(layout.contentRight, 215.0);
    QVERIFY(layout.blocks.isEmpty());

    const LayoutBlock b;
    QCOMPARE(b.kind, BlockKind::Seller);
    QVERIFY(b.enabled);
    QCOMPARE(b.lineGap, 5.0);
    QCOMPARE(b.fontPt, 10.0);
    QCOMPARE(b.lineWidth, 180.0);
    QCOMPARE(b.rowHeight, 6.0);
    QCOMPARE(b.maxRows, 15);

    const LayoutElement e("taxId", 4, 40);
    QCOMPARE(e.key, QStringLiteral("taxId"));
    QCOMPARE(e.row, 4);
    QCOMPARE(e.dx, 40.0);
    QCOMPARE(e.dy, 0.0);
    QCOMPARE(e.fontPt, 0.0);
    QVERIFY(e.enabled);

    // Moving hands over the blocks.
    PrintLayout source = PrintLayout::defaultLayout();
    // source having no blocks afterwards shows the blocks were moved out rather than copied.
    const PrintLayout moved = std::move(source);
    QCOMPARE(moved.blocks.size(), 6);
    QVERIFY(source.blocks.isEmpty());
}

void TestPrintLayout::blockKindNames()
{
    QStringList names;
    for (BlockKind kind : kAllBlockKinds)
        names << blockKindName(kind);
    QCOMPARE(names, QStringList({"seller", "buyer", "invoice", "items", "words", "totals"}));
    // Positions in kAllBlockKinds equal the enum values, so index 3 holds the kind whose integer
    // is 3.
    QCOMPARE(int(kAllBlockKinds[3]), 3);
    // Values just past either end of the six kinds give an empty name.
    QVERIFY(blockKindName(static_cast<BlockKind>(6)).isEmpty());
    QVERIFY(blockKindName(static_cast<BlockKind>(-1)).isEmpty());
}

void TestPrintLayout::lookupsFindFirstAndDetach()
{
    PrintLayout layout = PrintLayout::defaultLayout();
    LayoutBlock second;
    second.kind = BlockKind::Buyer;
    second.x = 77;
    // A second Buyer block is appended after the built-in one, holding two "code" elements with
    // rows 9 and 8, to test which match each lookup picks.
    second.elements = {{"code", 9, 0}, {"code", 8, 0}};
    layout.blocks.append(second);

    const PrintLayout& constLayout = layout;
    // block() returns the first Buyer, the built-in one at x 15, not the appended one at 77.
    QCOMPARE(constLayout.block(BlockKind::Buyer)->x, 15.0);
    // element() likewise returns the first "code", with row 9.
    QCOMPARE(constLayout.blocks.last().element(QStringLiteral("code"))->row, 9);
    // Element lookup is case-sensitive: "Code" finds nothing.
    QVERIFY(!constLayout.block(BlockKind::Buyer)->element(QStringLiteral("Code")));
    // The built-in Items block has no elements, so any key misses.
    QVERIFY(!constLayout.block(BlockKind::Items)->element(QStringLiteral("code")));

    PrintLayout empty;
    QVERIFY(!empty.block(BlockKind::Items));

    // Changing a copy through the non-const lookups leaves the original alone.
    PrintLayout copy = layout;
    LayoutBlock* buyer = copy.block(BlockKind::Buyer);
    QVERIFY(buyer);
    buyer->x = 1;
    LayoutElement* code = buyer->element(QStringLiteral("code"));
    QVERIFY(code);
    code->dx = 5;
    QCOMPARE(copy.blocks.at(1).x, 1.0);
    QCOMPARE(copy.blocks.at(1).elements.at(0).dx, 5.0);
    QCOMPARE(layout.blocks.at(1).x, 15.0);
    QCOMPARE(layout.blocks.at(1).elements.at(0).dx, 0.0);
}

void TestPrintLayout::defaultLayoutValues()
{
    const PrintLayout layout = PrintLayout::defaultLayout();
    QCOMPARE(layout.blocks.size(), 6);
    // Every built-in block follows kAllBlockKinds order and carries the LayoutBlock defaults for
    // rowHeight and maxRows, although only Items has columns.
    for (int i = 0; i < 6; ++i) {
        const LayoutBlock& b = layout.blocks.at(i);
        QCOMPARE(b.kind, kAllBlockKinds[i]);
        QVERIFY(b.enabled);
        QCOMPARE(b.rowHeight, 6.0);
        QCOMPARE(b.maxRows, 15);
        QCOMPARE(b.columns.isEmpty(), b.kind != BlockKind::Items);
        for (const LayoutElement& e : b.elements) {
            QVERIFY(e.enabled);
            QCOMPARE(e.dy, 0.0);
            QCOMPARE(e.fontPt, 0.0);
        }
    }
    QCOMPARE(keys(layout.blocks.at(0)), QStringLiteral("nameThai,nameZh,nameEn,address,taxId,phone"));
    QCOMPARE(keys(layout.blocks.at(1)), QStringLiteral("code,taxId,name,address,phone"));
    QCOMPARE(keys(layout.blocks.at(2)), QStringLiteral("no,date,terms,due"));
    // Items has no elements, so the joined key list is empty.
    QCOMPARE(keys(layout.blocks.at(3)), QString());
    QCOMPARE(keys(layout.blocks.at(4)), QStringLiteral("words"));
    // The built-in list keeps the rate before the amount.
    QCOMPARE(keys(layout.blocks.at(5)), QStringLiteral("totalAmount,discount,subTotal,vatRate,vatAmount,grandTotal"));

    // A fresh value each time.
    PrintLayout changed = PrintLayout::defaultLayout();
    // Changing the returned layout must not change what the next defaultLayout call returns.
    changed.block(BlockKind::Items)->maxRows = 3;
    QCOMPARE(PrintLayout::defaultLayout().block(BlockKind::Items)->maxRows, 15);
}

void TestPrintLayout::defaultLayoutJson()
{
    const QJsonObject json = PrintLayout::defaultLayout().toJson();
    const QJsonObject expected = parseObject(kDefaultJson);
    // On a mismatch the produced JSON is printed in full, making the difference easy to find
    // before QCOMPARE fails.
    if (json != expected)
        qWarning().noquote() << QJsonDocument(json).toJson();
    QCOMPARE(json, expected);
    QVERIFY(json.value("v").isDouble());
    // Reading maxRows back as a LongLong variant shows the value was stored as a whole number
    // rather than a fractional double.
    QCOMPARE(json.value("blocks").toObject().value("items").toObject().value("maxRows").toVariant().typeId(),
             QMetaType::LongLong); // written as an integer

    PrintLayout read = sentinelLayout();
    QString error = QStringLiteral("untouched");
    // A successful read leaves the error text as it was; fromJson writes it only on refusal.
    QVERIFY(PrintLayout::fromJson(json, read, &error));
    QCOMPARE(error, QStringLiteral("untouched"));

    // Through JSON the totals come back in (row, key) order: the amount before the rate.
    PrintLayout expectedLayout = PrintLayout::defaultLayout();
    // Indices 3 and 4 are vatRate and vatAmount, both on row 3; reading orders elements by row
    // then key, and "vatAmount" sorts first because 'A' (0x41) precedes 'R' (0x52).
    expectedLayout.block(BlockKind::Totals)->elements.swapItemsAt(3, 4);
    QCOMPARE(keys(*read.block(BlockKind::Totals)),
             QStringLiteral("totalAmount,discount,subTotal,vatAmount,vatRate,grandTotal"));
    QVERIFY(read == expectedLayout);
    // Writing the read layout reproduces the fixture exactly, since elements are a JSON object
    // keyed by name and carry no order.
    QCOMPARE(read.toJson(), expected);
}

void TestPrintLayout::roundTrip()
{
    PrintLayout layout = PrintLayout::defaultLayout();
    layout.paperWidth = 210.5;
    layout.paperHeight = 297;
    layout.contentLeft = 3.25;
    layout.contentRight = 200;
    // Blocks out of kind order.
    layout.blocks.move(0, 5);

    LayoutBlock* seller = layout.block(BlockKind::Seller);
    seller->enabled = false;
    seller->x = -2.5;
    seller->columns = {1, 2}; // not carried for this block
    seller->rowHeight = 9; // likewise
    seller->maxRows = 40; // likewise
    LayoutElement* nameZh = seller->element(QStringLiteral("nameZh"));
    nameZh->dy = 1.5;
    nameZh->fontPt = 12;
    nameZh->enabled = false;
    seller->element(QStringLiteral("phone"))->fontPt = -3; // not above 0: not written

    LayoutBlock* items = layout.block(BlockKind::Items);
    items->elements = {{"stray", 0, 0}}; // not carried for the items block
    // A maxRows of 0 is written and read back unchanged.
    items->maxRows = 0;
    items->rowHeight = 7.25;
    items->columns = {1, 2, 3};

    const QJsonObject json = layout.toJson();
    const QJsonObject sellerJson = json.value("blocks").toObject().value("seller").toObject();
    QVERIFY(!sellerJson.contains("columns"));
    QVERIFY(!sellerJson.contains("rowHeight"));
    QVERIFY(!sellerJson.contains("maxRows"));
    QCOMPARE(sellerJson.value("enabled"), QJsonValue(false));
    const QJsonObject elements = sellerJson.value("elements").toObject();
    QCOMPARE(elements.value("nameZh").toObject(),
             parseObject(R"({"row": 1, "dx": 0, "dy": 1.5, "fontPt": 12, "enabled": false})"));
    // phone carries only row and dx: zero dy, a fontPt not above 0 and an enabled element are all
    // left out.
    QCOMPARE(elements.value("phone").toObject(), parseObject(R"({"row": 5, "dx": 0})"));
    QVERIFY(!json.value("blocks").toObject().value("items").toObject().contains("elements"));

    PrintLayout read;
    QString error;
    QVERIFY2(PrintLayout::fromJson(json, read, &error), qPrintable(error));

    // What comes back: kind order, sizes not above 0 as 0, what the form does not carry reset.
    PrintLayout expected = layout;
    expected.blocks.move(5, 0);
    expected.block(BlockKind::Totals)->elements.swapItemsAt(3, 4);
    LayoutBlock* expectedSeller = expected.block(BlockKind::Seller);
    expectedSeller->columns.clear();
    // rowHeight and maxRows are not carried for Seller, so they come back as the LayoutBlock
    // defaults 6 and 15.
    expectedSeller->rowHeight = 6;
    expectedSeller->maxRows = 15;
    expectedSeller->element(QStringLiteral("phone"))->fontPt = 0;
    expected.block(BlockKind::Items)->elements.clear();
    QVERIFY(read == expected);
}

void TestPrintLayout::refusals_data()
{
    QTest::addColumn<QString>("path");
    // An empty value removes the key at path instead of setting it.
    QTest::addColumn<QString>("value"); // empty: remove the key
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");

    const QString version = QStringLiteral("模板版本不受支持");
    // 1.0 passes because a JSON number holding an integer is not told apart from 1; the fractional
    // 1.5, the string "1", true and an absent key are all refused with the same message.
    QTest::newRow("v 1.0") << "v"
                           << "1.0" << true << QString();
    QTest::newRow("v 2") << "v"
                         << "2" << false << version;
    QTest::newRow("v \"1\"") << "v"
                             << "\"1\"" << false << version;
    QTest::newRow("v 1.5") << "v"
                           << "1.5" << false << version;
    QTest::newRow("v true") << "v"
                            << "true" << false << version;
    QTest::newRow("v missing") << "v"
                               << "" << false << version;
    QTest::newRow("totals missing") << "blocks/totals"
                                    << "" << false << "模板缺少块: totals";
    QTest::newRow("items missing") << "blocks/items"
                                   << "" << false << "模板缺少块: items";
    // A blocks value that is not an object is treated like a missing one, and Seller is the first
    // block checked, so it is the one named.
    QTest::newRow("blocks not an object") << "blocks"
                                          << "[1]" << false << "模板缺少块: seller";
    QTest::newRow("blocks missing") << "blocks"
                                    << "" << false << "模板缺少块: seller";
    // A missing paper object is accepted; the paper fields keep their defaults.
    QTest::newRow("paper missing") << "paper"
                                   << "" << true << QString();
}

void TestPrintLayout::refusals()
{
    QFETCH(QString, path);
    QFETCH(QString, value);
    QFETCH(bool, ok);
    QFETCH(QString, error);

    QJsonObject json = parseObject(kDefaultJson);
    // Each row applies exactly one change to the otherwise valid default JSON, so the outcome is
    // due to that change alone.
    setPath(json, path.split('/'), value.isEmpty() ? QJsonValue(QJsonValue::Undefined) : parseValue(value));

    PrintLayout layout = sentinelLayout();
    QString text = QStringLiteral("untouched");
    QCOMPARE(PrintLayout::fromJson(json, layout, &text), ok);
    if (ok) {
        QCOMPARE(text, QStringLiteral("untouched"));
        // On success the sentinel's single block is replaced by all six.
        QCOMPARE(layout.blocks.size(), 6);
    } else {
        QCOMPARE(text, error);
        // A refused read leaves the output layout exactly as the sentinel it started as.
        QVERIFY(layout == sentinelLayout());
    }
    // The error pointer is optional.
    PrintLayout other;
    // A null error pointer must give the same result without writing anywhere.
    QCOMPARE(PrintLayout::fromJson(json, other), ok);
}

void TestPrintLayout::wordsFallback()
{
    QJsonObject json = parseObject(kDefaultJson);
    // With the words block removed the read still succeeds, the block being filled from the
    // built-in one, while a missing seller, totals or items block is refused.
    setPath(json, {"blocks", "words"}, QJsonValue(QJsonValue::Undefined));
    // Seller x set to 3 shows that the blocks still present are read from the JSON and not
    // replaced by defaults.
    setPath(json, {"blocks", "seller", "x"}, 3);

    PrintLayout layout;
    QVERIFY(PrintLayout::fromJson(json, layout));
    QCOMPARE(layout.blocks.size(), 6);
    // The filled-in Words block keeps its position 4 in kind order.
    QCOMPARE(layout.blocks.at(4).kind, BlockKind::Words);
    const LayoutBlock& words = layout.blocks.at(4);
    QVERIFY(words == *PrintLayout::defaultLayout().block(BlockKind::Words));
    QCOMPARE(words.x, 15.0);
    QCOMPARE(words.y, 208.0);
    QCOMPARE(words.lineGap, 7.0);
    QCOMPARE(words.fontPt, 10.0);
    QCOMPARE(words.lineWidth, 120.0);
    QVERIFY(words.enabled);
    QCOMPARE(keys(words), QStringLiteral("words"));
    QCOMPARE(layout.block(BlockKind::Seller)->x, 3.0);

    // Seller is reported before totals when both are missing.
    setPath(json, {"blocks", "seller"}, QJsonValue(QJsonValue::Undefined));
    setPath(json, {"blocks", "totals"}, QJsonValue(QJsonValue::Undefined));
    QString error;
    QVERIFY(!PrintLayout::fromJson(json, layout, &error));
    QCOMPARE(error, QStringLiteral("模板缺少块: seller"));
}

void TestPrintLayout::tolerantReading_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<QString>("expected");

    // Each probe reduces one field or one block of the read layout to text so every row can
    // compare against a plain string.
    const Probe paperW = [](const PrintLayout& l) { return QString::number(l.paperWidth); };
    const Probe paperH = [](const PrintLayout& l) { return QString::number(l.paperHeight); };
    const Probe maxRows = [](const PrintLayout& l) { return QString::number(blockOf(l, BlockKind::Items).maxRows); };
    const Probe itemColumns = [](const PrintLayout& l) { return numbers(blockOf(l, BlockKind::Items).columns); };
    const Probe itemElements = [](const PrintLayout& l) { return keys(blockOf(l, BlockKind::Items)); };
    const Probe sellerColumns = [](const PrintLayout& l) { return numbers(blockOf(l, BlockKind::Seller).columns); };
    const Probe sellerRowHeight = [](const PrintLayout& l) {
        return QString::number(blockOf(l, BlockKind::Seller).rowHeight);
    };
    const Probe sellerEnabled = [](const PrintLayout& l) { return yes(blockOf(l, BlockKind::Seller).enabled); };
    const Probe sellerX = [](const PrintLayout& l) { return QString::number(blockOf(l, BlockKind::Seller).x); };
    const Probe sellerWhole = [](const PrintLayout& l) {
        const LayoutBlock& b = blockOf(l, BlockKind::Seller);
        return QStringLiteral("%1 %2 %3 %4 %5 %6 [%7]")
            .arg(yes(b.enabled))
            .arg(b.x)
            .arg(b.y)
            .arg(b.lineGap)
            .arg(b.fontPt)
            .arg(b.lineWidth)
            .arg(keys(b));
    };
    const Probe nameZhEnabled = [](const PrintLayout& l) {
        return elementField(l, BlockKind::Seller, "nameZh", [](const LayoutElement& e) { return yes(e.enabled); });
    };
    const Probe nameZhRow = [](const PrintLayout& l) {
        return elementField(l, BlockKind::Seller, "nameZh",
                            [](const LayoutElement& e) { return QString::number(e.row); });
    };
    const Probe nameZhWhole = [](const PrintLayout& l) {
        return elementField(l, BlockKind::Seller, "nameZh", [](const LayoutElement& e) {
            return QStringLiteral("%1 %2 %3 %4 %5").arg(e.row).arg(e.dx).arg(e.dy).arg(e.fontPt).arg(yes(e.enabled));
        });
    };
    const Probe nameZhFont = [](const PrintLayout& l) {
        return elementField(l, BlockKind::Seller, "nameZh",
                            [](const LayoutElement& e) { return QString::number(e.fontPt); });
    };

    // maxRows accepts only numbers holding an integer in int range: 20 and 20.0 give 20, while
    // 12.5, the string "20" and 3e10 fall back to 15.
    QTest::newRow("maxRows 20") << "blocks/items/maxRows"
                                << "20" << maxRows << "20";
    QTest::newRow("maxRows 20.0") << "blocks/items/maxRows"
                                  << "20.0" << maxRows << "20";
    QTest::newRow("maxRows 12.5") << "blocks/items/maxRows"
                                  << "12.5" << maxRows << "15";
    QTest::newRow("maxRows text") << "blocks/items/maxRows"
                                  << "\"20\"" << maxRows << "15";
    QTest::newRow("maxRows beyond int") << "blocks/items/maxRows"
                                        << "3e10" << maxRows << "15";
    QTest::newRow("maxRows 0 kept") << "blocks/items/maxRows"
                                    << "0" << maxRows << "0";
    // Non-number entries become 0 but keep their place, so [10, "x", 20, null] reads as 10,0,20,0;
    // a columns value that is not an array gives no columns.
    QTest::newRow("columns mixed") << "blocks/items/columns"
                                   << "[10, \"x\", 20, null]" << itemColumns << "10,0,20,0";
    QTest::newRow("columns not array") << "blocks/items/columns"
                                       << "\"10,20\"" << itemColumns << "";
    QTest::newRow("items ignore elements") << "blocks/items/elements"
                                           << "{\"a\": {\"row\": 0}}" << itemElements << "";
    QTest::newRow("seller ignores columns") << "blocks/seller/columns"
                                            << "[1, 2]" << sellerColumns << "";
    QTest::newRow("seller ignores rowHeight") << "blocks/seller/rowHeight"
                                              << "9" << sellerRowHeight << "6";
    // enabled accepts only a JSON bool, so 0 leaves the default true.
    QTest::newRow("block enabled 0") << "blocks/seller/enabled"
                                     << "0" << sellerEnabled << "true";
    QTest::newRow("block enabled false") << "blocks/seller/enabled"
                                         << "false" << sellerEnabled << "false";
    // A string x is read as 0 rather than the 15 written in the base JSON.
    QTest::newRow("block x text") << "blocks/seller/x"
                                  << "\"12\"" << sellerX << "0";
    // A block that is not an object still reads without error, every field taking the LayoutBlock
    // defaults and no elements.
    QTest::newRow("block not object") << "blocks/seller"
                                      << "5" << sellerWhole << "true 0 0 5 10 180 []";
    // Elements that are not an object drop all elements while the block's own fields are still
    // read from the JSON.
    QTest::newRow("elements not object") << "blocks/seller/elements"
                                         << "[1]" << sellerWhole << "true 15 10 5 9 180 []";
    QTest::newRow("element enabled 0") << "blocks/seller/elements/nameZh/enabled"
                                       << "0" << nameZhEnabled << "true";
    QTest::newRow("element enabled false") << "blocks/seller/elements/nameZh/enabled"
                                           << "false" << nameZhEnabled << "false";
    // A fractional or string row reads as 0.
    QTest::newRow("element row 1.5") << "blocks/seller/elements/nameZh/row"
                                     << "1.5" << nameZhRow << "0";
    QTest::newRow("element row text") << "blocks/seller/elements/nameZh/row"
                                      << "\"1\"" << nameZhRow << "0";
    // An element that is not an object is kept, with all fields at their defaults.
    QTest::newRow("element not object") << "blocks/seller/elements/nameZh"
                                        << "7" << nameZhWhole << "0 0 0 0 true";
    QTest::newRow("element fontPt read as is") << "blocks/seller/elements/nameZh/fontPt"
                                               << "-3" << nameZhFont << "-3";
    // Paper fields that are not numbers, or a paper that is not an object, fall back to 230 and
    // 270, not the 100 written in the base.
    QTest::newRow("paper w text") << "paper/w"
                                  << "\"abc\"" << paperW << "230";
    QTest::newRow("paper not object") << "paper"
                                      << "[300]" << paperH << "270";
    QTest::newRow("paper h") << "paper/h"
                             << "300.5" << paperH << "300.5";
}

void TestPrintLayout::tolerantReading()
{
    QFETCH(QString, path);
    QFETCH(QString, value);
    QFETCH(Probe, probe);
    QFETCH(QString, expected);

    // Start from a layout whose values all differ from the readers' defaults.
    PrintLayout base = PrintLayout::defaultLayout();
    base.paperWidth = 100;
    base.paperHeight = 100;
    QJsonObject json = base.toJson();
    setPath(json, path.split('/'), parseValue(value));

    PrintLayout layout;
    QString error;
    // Every tolerant row must still read successfully; only the probed value is checked.
    QVERIFY2(PrintLayout::fromJson(json, layout, &error), qPrintable(error));
    QCOMPARE(probe(layout), expected);
}

void TestPrintLayout::elementOrder_data()
{
    QTest::addColumn<QString>("elements");
    QTest::addColumn<QString>("order");

    // "z" has no row and counts as 0, so it comes first; "a" and "b" share row 1 and are ordered
    // by key.
    QTest::newRow("row then key") << R"({"b": {"row": 1}, "a": {"row": 1}, "z": {}})"
                                  << "z,a,b";
    // Keys compare by code unit, not ignoring case: 'B' (0x42), '_' (0x5F), then 'a' (0x61).
    QTest::newRow("case-sensitive keys") << R"({"a": {}, "B": {}, "_": {}})"
                                         << "B,_,a";
    // Rows are compared as signed numbers, so -1 comes before 0 and 2.
    QTest::newRow("negative rows first") << R"({"x": {"row": 2}, "y": {"row": -1}, "w": {"row": 0}})"
                                         << "y,w,x";
    // Row 0.5 counts as 0, so "m" ties with "o" on row 0 and sorts first by key, before "n" on row
    // 1.
    QTest::newRow("fraction row counts as 0") << R"({"m": {"row": 0.5}, "n": {"row": 1}, "o": {}})"
                                              << "m,o,n";
}

void TestPrintLayout::elementOrder()
{
    QFETCH(QString, elements);
    QFETCH(QString, order);

    QJsonObject json = PrintLayout::defaultLayout().toJson();
    // The buyer's elements are replaced wholesale by the row's object, so only its keys take part
    // in the ordering.
    setPath(json, {"blocks", "buyer", "elements"}, parseValue(elements));
    PrintLayout layout;
    QVERIFY(PrintLayout::fromJson(json, layout));
    QCOMPARE(keys(*layout.block(BlockKind::Buyer)), order);
}

// Runs the slots under a non-GUI application object; the moc include below supplies the
// meta-object code for a Q_OBJECT class declared in this source file.
QTEST_GUILESS_MAIN(TestPrintLayout)
#include "tst_printlayout.moc"
