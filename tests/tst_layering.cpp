// The house keeps its shape: every quoted #include of every target's sources runs
// down the CMake link graph (to the target itself or to a target it links, or that
// one passes on), never sideways or upward, and the graph has no cycle. The graph
// is the one CMake builds with (cmake/LinkGraph.cmake writes it at configure time),
// so the arrows are declared once, in the CMake lists.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

struct Target {
    QString name;
    QString folder;
    QStringList sources;     // relative to the source folder
    QStringList links;       // its own link line
    QStringList passesOn;    // what whoever links it gets as well
    QStringList includeDirs; // relative to the source folder
};

struct Graph {
    QMap<QString, Target> targets; // by name, so that reports come in a stable order
    QHash<QString, QStringList> owners; // source file -> the targets that list it
};

// Reads what cmake/LinkGraph.cmake writes; empty *error when it makes sense.
Graph ParseGraph(const QString& text, QString* error)
{
    Graph g;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString kind = f.value(0);
        const bool known = (kind == QLatin1String("target") && f.size() == 4)
                           || (f.size() == 3
                               && (kind == QLatin1String("source") || kind == QLatin1String("link")
                                   || kind == QLatin1String("interface") || kind == QLatin1String("includedir")));
        if (!known || (kind != QLatin1String("target") && !g.targets.contains(f.at(1)))) {
            *error = QStringLiteral("line %1 of the link graph: %2").arg(i + 1).arg(line);
            return g;
        }
        if (kind == QLatin1String("target")) {
            g.targets[f.at(1)] = Target{f.at(1), f.at(3), {}, {}, {}, {}};
            continue;
        }
        Target& t = g.targets[f.at(1)];
        if (kind == QLatin1String("source")) {
            t.sources << f.at(2);
            g.owners[f.at(2)] << t.name;
        } else if (kind == QLatin1String("link")) {
            t.links << f.at(2);
        } else if (kind == QLatin1String("interface")) {
            t.passesOn << f.at(2);
        } else {
            t.includeDirs << f.at(2);
        }
    }
    for (const Target& t : std::as_const(g.targets)) {
        for (const QString& dep : t.links + t.passesOn) {
            if (!g.targets.contains(dep)) {
                *error = QStringLiteral("%1 links %2, which the link graph does not define").arg(t.name, dep);
                return g;
            }
        }
    }
    error->clear();
    return g;
}

// The target and everything its sources may include: what it links, and what
// those pass on, transitively; in link order, as the compiler meets their include
// folders.
QStringList Reach(const Graph& g, const QString& name)
{
    QStringList reach{name};
    std::function<void(const QString&)> add = [&](const QString& dep) {
        if (reach.contains(dep))
            return;
        reach << dep;
        for (const QString& next : g.targets.value(dep).passesOn)
            add(next);
    };
    for (const QString& dep : g.targets.value(name).links)
        add(dep);
    return reach;
}

// Every cycle of link lines, each once, as "a -> b -> a".
QStringList Cycles(const Graph& g)
{
    QStringList found;
    QSet<QString> done;
    QStringList path;
    std::function<void(const QString&)> visit = [&](const QString& name) {
        const int at = int(path.indexOf(name));
        if (at >= 0) {
            found << QStringLiteral("link graph cycle: %1 -> %2").arg(path.mid(at).join(QStringLiteral(" -> ")), name);
            return;
        }
        if (done.contains(name))
            return;
        path << name;
        for (const QString& dep : g.targets.value(name).links)
            visit(dep);
        path.removeLast();
        done.insert(name);
    };
    for (const QString& name : g.targets.keys())
        visit(name);
    return found;
}

struct Report {
    QStringList violations;
    int includesChecked = 0; // project files reached by an include
};

// Holds every quoted include of every target's sources against the graph. An
// include is looked up as the compiler would: beside the file, then in the
// target's include folders and those of what it reaches; one that finds nothing
// in the source folder (a system header, a generated moc file) is not the graph's
// business. A header that no target lists is checked as part of the target that
// includes it.
Report CheckIncludes(const Graph& g, const QDir& root)
{
    static const QRegularExpression kInclude(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    Report report;
    QSet<QString> reported;
    for (const Target& t : g.targets) {
        const QStringList reach = Reach(g, t.name);
        QStringList others = reach.mid(1);
        others.sort();
        const QString reachable = others.isEmpty() ? QStringLiteral("nothing else") : others.join(QStringLiteral(", "));
        QStringList searchDirs = t.includeDirs;
        for (const QString& dep : reach) {
            for (const QString& dir : g.targets.value(dep).includeDirs) {
                if (!searchDirs.contains(dir))
                    searchDirs << dir;
            }
        }
        QStringList queue = t.sources;
        QSet<QString> seen(queue.begin(), queue.end());
        for (int qi = 0; qi < queue.size(); ++qi) {
            const QString file = queue.at(qi);
            QFile f(root.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                continue; // a source that is made during the build
            const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
            for (int li = 0; li < lines.size(); ++li) {
                const QRegularExpressionMatch m = kInclude.match(lines.at(li));
                if (!m.hasMatch())
                    continue;
                const QString name = m.captured(1);
                QString found;
                const QString beside = QFileInfo(file).path();
                for (const QString& dir : QStringList{beside} + searchDirs) {
                    const QString candidate = QDir::cleanPath(dir + QLatin1Char('/') + name);
                    if (!candidate.startsWith(QLatin1String("../")) && QFileInfo(root.filePath(candidate)).isFile()) {
                        found = candidate;
                        break;
                    }
                }
                if (found.isEmpty())
                    continue;
                ++report.includesChecked;
                const QStringList owners = g.owners.value(found);
                if (owners.isEmpty()) {
                    if (!seen.contains(found)) {
                        seen.insert(found);
                        queue << found;
                    }
                    continue;
                }
                bool allowed = false;
                for (const QString& o : owners)
                    allowed = allowed || reach.contains(o);
                if (allowed)
                    continue;
                const Target& to = g.targets.value(owners.constFirst());
                const QString text = QStringLiteral("%1:%2: #include \"%3\" runs %4 -> %5 (%6 -> %7), against the link graph: %6 reaches %8")
                                         .arg(file)
                                         .arg(li + 1)
                                         .arg(name, t.folder, to.folder, t.name, to.name, reachable);
                if (!reported.contains(text)) {
                    reported.insert(text);
                    report.violations << text;
                }
            }
        }
    }
    return report;
}

// A fixture tree: files by path, and the graph's text.
struct Tree {
    QTemporaryDir dir;
    bool Write(const QString& path, const QByteArray& text)
    {
        const QString full = dir.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
};

QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The arrow of each violation ("engine -> ui"), for tables that need not spell out
// the whole report.
QStringList Arrows(const QStringList& violations)
{
    static const QRegularExpression kArrow(QStringLiteral("^(\\S+:\\d+): .* runs (\\S+ -> \\S+) "));
    QStringList arrows;
    for (const QString& v : violations) {
        const QRegularExpressionMatch m = kArrow.match(v);
        arrows << (m.hasMatch() ? m.captured(1) + QLatin1Char(' ') + m.captured(2) : v);
    }
    return arrows;
}

} // namespace

class TestLayering : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // This project, as CMake builds it.
    void project()
    {
        QString error;
        const Graph g = ParseGraph(ReadAll(QStringLiteral(VX5_LINK_GRAPH)), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The libraries are all there, so that a pass is not a pass over nothing.
        for (const char* lib : {"vx5_link", "vx5_protocol", "vx5_gateway", "vx5_discovery", "vx5_update", "vx5_engine",
                                "vx5_ui", "vx5_cli", "VX5Update", "tst_layering"})
            QVERIFY2(g.targets.contains(QLatin1String(lib)), lib);
        QCOMPARE(Cycles(g), QStringList());
        const Report r = CheckIncludes(g, QDir(QStringLiteral(VX5_SOURCE_DIR)));
        QVERIFY2(r.violations.isEmpty(), qPrintable(r.violations.join(QLatin1Char('\n'))));
        QVERIFY2(r.includesChecked > 300, qPrintable(QString::number(r.includesChecked)));
    }

    // The same sources with one include planted: the engine reaching up into the
    // window. Exactly that line is named, with its arrow.
    void projectWithAPlantedUpwardInclude()
    {
        QString error;
        const QString graphText = ReadAll(QStringLiteral(VX5_LINK_GRAPH));
        const Graph g = ParseGraph(graphText, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QDir source(QStringLiteral(VX5_SOURCE_DIR));
        Tree tree;
        for (auto it = g.owners.constBegin(); it != g.owners.constEnd(); ++it)
            QVERIFY(tree.Write(it.key(), ReadAll(source.filePath(it.key())).toUtf8()));
        const QString engine = QStringLiteral("engine/Vx5Engine.cpp");
        const QString text = ReadAll(source.filePath(engine));
        const int line = int(text.count(QLatin1Char('\n'))) + 1;
        QVERIFY(tree.Write(engine, (text + QStringLiteral("#include \"ui/VX5UpdateForm.h\"\n")).toUtf8()));
        const Report r = CheckIncludes(g, QDir(tree.dir.path()));
        QCOMPARE(r.violations.size(), 1);
        QVERIFY2(r.violations.constFirst().startsWith(
                     QStringLiteral("engine/Vx5Engine.cpp:%1: #include \"ui/VX5UpdateForm.h\" runs engine -> ui (vx5_engine -> vx5_ui), against the link graph: vx5_engine reaches ")
                         .arg(line)),
                 qPrintable(r.violations.constFirst()));
    }

    // Small trees with one rule each: lower <- middle (public) <- upper; two
    // siblings on lower; the private link; the header no target lists.
    void rules_data()
    {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<QStringList>("files"); // path, then its text, in pairs
        QTest::addColumn<QStringList>("arrows");

        const QString layers = QStringLiteral(
            "target low STATIC_LIBRARY lower\nsource low lower/Low.h\nsource low lower/Low.cpp\nincludedir low .\n"
            "target mid STATIC_LIBRARY middle\nsource mid middle/Mid.h\nsource mid middle/Mid.cpp\nincludedir mid .\n"
            "link mid low\ninterface mid low\n"
            "target up EXECUTABLE upper\nsource up upper/Up.h\nsource up upper/Up.cpp\nincludedir up .\nlink up mid\n");
        const QString siblings = QStringLiteral(
            "target low STATIC_LIBRARY lower\nsource low lower/Low.h\nincludedir low .\n"
            "target a STATIC_LIBRARY a\nsource a a/A.h\nsource a a/A.cpp\nincludedir a .\nlink a low\ninterface a low\n"
            "target b STATIC_LIBRARY b\nsource b b/B.h\nsource b b/B.cpp\nincludedir b .\nlink b low\ninterface b low\n");
        const QStringList base{"lower/Low.h", "#pragma once\n", "middle/Mid.h", "#pragma once\n#include \"lower/Low.h\"\n",
                               "upper/Up.h", "#pragma once\n"};

        QTest::newRow("down, and through what is passed on")
            << layers
            << base + QStringList{"lower/Low.cpp", "#include \"Low.h\"\n", "middle/Mid.cpp", "#include \"middle/Mid.h\"\n",
                                  "upper/Up.cpp", "#include \"upper/Up.h\"\n#include \"middle/Mid.h\"\n#include \"lower/Low.h\"\n"}
            << QStringList();
        QTest::newRow("up")
            << layers
            << base + QStringList{"lower/Low.cpp", "#include \"lower/Low.h\"\n\n  #  include \"middle/Mid.h\" // later\n",
                                  "middle/Mid.cpp", "", "upper/Up.cpp", ""}
            << QStringList{"lower/Low.cpp:3 lower -> middle"};
        QTest::newRow("up from a header, two levels")
            << layers
            << QStringList{"lower/Low.h", "#pragma once\n#include \"upper/Up.h\"\n", "middle/Mid.h", "", "upper/Up.h", "",
                           "lower/Low.cpp", "", "middle/Mid.cpp", "", "upper/Up.cpp", ""}
            << QStringList{"lower/Low.h:2 lower -> upper"};
        QTest::newRow("sideways")
            << siblings
            << QStringList{"lower/Low.h", "", "a/A.h", "#include \"lower/Low.h\"\n", "b/B.h", "",
                           "a/A.cpp", "#include \"a/A.h\"\n#include \"b/B.h\"\n", "b/B.cpp", "#include \"B.h\"\n"}
            << QStringList{"a/A.cpp:2 a -> b"};
        QTest::newRow("a private link is not passed on")
            << QString(layers).replace(QStringLiteral("interface mid low\n"), QString())
            << base + QStringList{"lower/Low.cpp", "", "middle/Mid.cpp", "#include \"lower/Low.h\"\n",
                                  "upper/Up.cpp", "#include \"lower/Low.h\"\n"}
            << QStringList{"upper/Up.cpp:1 upper -> lower"};
        QTest::newRow("a header no target lists answers for its includer")
            << layers
            << base + QStringList{"lower/Low.cpp", "#include \"lower/helper.h\"\n", "lower/helper.h",
                                  "// helps\n#include \"upper/Up.h\"\n", "middle/Mid.cpp", "", "upper/Up.cpp",
                                  "#include \"lower/helper.h\"\n"}
            << QStringList{"lower/helper.h:2 lower -> upper"};
        QTest::newRow("system, generated and commented-out includes are not looked at")
            << layers
            << base + QStringList{"lower/Low.cpp", "#include <upper/Up.h>\n#include \"Low.moc\"\n// #include \"upper/Up.h\"\n",
                                  "middle/Mid.cpp", "", "upper/Up.cpp", ""}
            << QStringList();
    }

    void rules()
    {
        QFETCH(QString, graph);
        QFETCH(QStringList, files);
        QFETCH(QStringList, arrows);
        Tree tree;
        for (int i = 0; i + 1 < files.size(); i += 2)
            QVERIFY(tree.Write(files.at(i), files.at(i + 1).toUtf8()));
        QString error;
        const Graph g = ParseGraph(graph, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(Cycles(g), QStringList());
        QCOMPARE(Arrows(CheckIncludes(g, QDir(tree.dir.path())).violations), arrows);
    }

    void graphs_data()
    {
        QTest::addColumn<QString>("graph");
        QTest::addColumn<QStringList>("cycles");
        QTest::addColumn<QString>("error");
        QTest::newRow("a chain") << "target a X a\ntarget b X b\nlink a b\n" << QStringList() << QString();
        QTest::newRow("a cycle")
            << "target a X a\ntarget b X b\ntarget c X c\nlink a b\nlink b c\nlink c a\n"
            << QStringList{"link graph cycle: a -> b -> c -> a"} << QString();
        QTest::newRow("a link to nothing") << "target a X a\nlink a ghost\n" << QStringList() << "a links ghost, which the link graph does not define";
        QTest::newRow("a fact before its target") << "source a a/A.cpp\n" << QStringList() << "line 1 of the link graph: source a a/A.cpp";
    }

    void graphs()
    {
        QFETCH(QString, graph);
        QFETCH(QStringList, cycles);
        QFETCH(QString, error);
        QString why;
        const Graph g = ParseGraph(graph, &why);
        QCOMPARE(why, error);
        if (error.isEmpty())
            QCOMPARE(Cycles(g), cycles);
    }
};

QTEST_GUILESS_MAIN(TestLayering)
#include "tst_layering.moc"
