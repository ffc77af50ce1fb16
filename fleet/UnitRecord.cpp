/*
 * Converts a UnitRecord to and from its JSON object and into a CSV row. Both JSON directions walk
 * the one key list in forEachKey, with ToValue and FromValue choosing the conversion by member
 * type, so a key listed there is written and read alike. mayNeedRewrite and line sit outside that
 * list and appear only when set. The CSV row is built from ToJson's output, so each cell holds
 * exactly what the JSON holds, a null as an empty cell.
 */
#include "fleet/UnitRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vx5::fleet {

namespace {

const QString kMayNeedRewrite = QStringLiteral("mayNeedRewrite");
const QString kLine = QStringLiteral("line");

// Every key the record always has, each with its member: the one list that
// writing and reading the JSON go through.
template <class Record, class Visit>
void forEachKey(Record& r, Visit&& visit)
{
    // Record is const when writing and not when reading, so this single list serves both ToJson
    // and FromJson.
    visit("advice", r.advice);
    visit("allowed", r.allowed);
    visit("bootSpeed", r.bootSpeed);
    visit("command", r.command);
    visit("current", r.current);
    visit("error", r.error);
    visit("exitCode", r.exitCode);
    visit("failStage", r.failStage);
    visit("fastSearch", r.fastSearch);
    visit("found", r.found);
    visit("gateway", r.gateway);
    visit("imageCrc", r.imageCrc);
    visit("imageFile", r.imageFile);
    visit("imageVersion", r.imageVersion);
    visit("interrupted", r.interrupted);
    visit("model", r.model);
    visit("needsRewrite", r.needsRewrite);
    visit("pagesWritten", r.pagesWritten);
    visit("rewrite", r.rewrite);
    visit("romVersionAfter", r.romVersionAfter);
    visit("romVersionBefore", r.romVersionBefore);
    visit("seconds", r.seconds);
    visit("speedFound", r.speedFound);
    visit("telnetPort", r.telnetPort);
    visit("verdict", r.verdict);
}

struct ToValue {
    // Empty text becomes null, so text members have no separate unset state; an int is always
    // written, an unset optional as null.
    QJsonValue operator()(const QString& v) const { return v.isEmpty() ? QJsonValue() : QJsonValue(v); }
    QJsonValue operator()(const QStringList& v) const { return QJsonArray::fromStringList(v); }
    QJsonValue operator()(int v) const { return v; }
    template <class T>
    QJsonValue operator()(const std::optional<T>& v) const
    {
        return v ? QJsonValue(*v) : QJsonValue();
    }
};

struct FromValue {
    // A key of another type reads as empty text, which ToJson writes back as null.
    void operator()(const QJsonValue& v, QString& out) const { out = v.toString(); }
    void operator()(const QJsonValue& v, QStringList& out) const
    {
        for (const QJsonValue& line : v.toArray())
            out << line.toString();
    }
    // The member's own value is the default, so an absent or non-numeric exitCode leaves
    // kExitFailed in a fresh record.
    void operator()(const QJsonValue& v, int& out) const { out = v.toInt(out); }
    void operator()(const QJsonValue& v, std::optional<bool>& out) const
    {
        // Optionals are set only from a value of the matching JSON type; anything else leaves them
        // unset. Numbers in QJsonValue are doubles, hence isDouble for the int below too.
        if (v.isBool())
            out = v.toBool();
    }
    void operator()(const QJsonValue& v, std::optional<int>& out) const
    {
        if (v.isDouble())
            out = v.toInt();
    }
    void operator()(const QJsonValue& v, std::optional<double>& out) const
    {
        if (v.isDouble())
            out = v.toDouble();
    }
};

// The CSV's columns: the record's keys in this order.
const char* const kColumns[] = {"line", "gateway", "telnetPort", "verdict", "allowed", "failStage",
                                "exitCode", "error", "seconds", "pagesWritten", "speedFound", "romVersionBefore",
                                "romVersionAfter", "model", "imageCrc", "imageVersion", "needsRewrite", "advice"};
const QString kAdviceSeparator = QStringLiteral(" / ");

QString cellText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Up to 12 significant digits: 3 shows as 3, 12.5 as 12.5.
        return QString::number(value.toDouble(), 'g', 12);
    case QJsonValue::String:
        return value.toString();
    // The advice array becomes one cell, its lines joined by " / ".
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& v : value.toArray())
            parts << cellText(v);
        return parts.join(kAdviceSeparator);
    }
    // Null, the value of every unset key, gives an empty cell, as does a key absent from the
    // object.
    default:
        return QString();
    }
}

// One CSV field. Text that a spreadsheet would run as a formula (a R/W's version
// text is the R/W's to choose) gets a leading apostrophe.
QString csvField(QString text)
{
    // The apostrophe goes on before the quoting below, so it ends up inside the quotes: =1,2
    // becomes "'=1,2".
    if (!text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text.front()))
        text.prepend(QLatin1Char('\''));
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\n')) ||
        text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled, then the whole field is quoted: a"b,c becomes "a""b,c".
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text;
}

} // namespace

QJsonObject UnitRecord::ToJson() const
{
    QJsonObject o;
    forEachKey(*this, [&o](const char* key, const auto& member) { o.insert(QLatin1String(key), ToValue{}(member)); });
    // Written only when true or set, so a record without them prints neither key.
    if (mayNeedRewrite)
        o.insert(kMayNeedRewrite, true);
    if (line)
        o.insert(kLine, *line);
    return o;
}

QByteArray UnitRecord::JsonLine() const
{
    return QJsonDocument(ToJson()).toJson(QJsonDocument::Compact) + '\n';
}

UnitRecord UnitRecord::FromJson(const QJsonObject& object)
{
    UnitRecord r;
    forEachKey(r, [&object](const char* key, auto& member) { FromValue{}(object.value(QLatin1String(key)), member); });
    // Absent, or anything but a bool, reads as false.
    r.mayNeedRewrite = object.value(kMayNeedRewrite).toBool();
    if (object.value(kLine).isDouble())
        r.line = object.value(kLine).toInt();
    return r;
}

QStringList UnitRecord::CsvColumns()
{
    QStringList columns;
    for (const char* c : kColumns)
        columns << QLatin1String(c);
    return columns;
}

QString UnitRecord::CsvRow() const
{
    // Going through ToJson gives each cell the same value as its JSON key, nulls and an unset line
    // included.
    const QJsonObject o = ToJson();
    QStringList row;
    for (const char* column : kColumns)
        row << csvField(cellText(o.value(QLatin1String(column))));
    return row.join(QLatin1Char(','));
}

} // namespace vx5::fleet
