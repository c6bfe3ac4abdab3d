// XLIFF 1.2 exchange files: their layout, what CAT tools and translate-toolkit make of them, what
// hostile XML does to the reader (nothing), and that every (game text, translation) pair comes
// back. The same tests run on expat (here) and on XmlLite (the Windows build, under wine).
#include "exchange/xliff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exchange/exchange_commands.h"
#include "exchange/exchange_test_helpers.h"
#include "support/test_support.h"

namespace {

using exchange::Entry;
using exchange::GameUnit;
using exchange::ReadResult;
using exchange::TextUnit;
using exchange_testing::Gbk;
using exchange_testing::Tool;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

using Pairs = std::vector<std::pair<std::string, std::string>>;  // the ENG text as looked up

// The entries a file gives, failing the test on any problem; random printf conversions kept.
Pairs Imported(const ReadResult& read, bool takeFuzzy) {
  EXPECT_EQ(read.error, "") << "line " << read.errorLine;
  std::vector<exchange::Problem> problems;
  const auto gbk = Gbk();
  const std::vector<Entry> entries =
      exchange::ToEntries(read.units, *gbk, takeFuzzy, &problems, nullptr, true);
  for (const auto& p : problems) ADD_FAILURE() << p.line << ": " << p.reason;
  Pairs pairs;
  for (const Entry& e : entries) pairs.emplace_back(e.eng, e.chi);
  return pairs;
}

Pairs Translated(const std::vector<GameUnit>& units) {
  Pairs pairs;
  for (const GameUnit& u : units) {
    if (!u.translations.empty() && !u.gone) {
      pairs.emplace_back(exchange::LookupText(u.source), u.translations[0]);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

GameUnit Unit(std::string source, std::vector<std::string> translations = {}) {
  GameUnit unit{std::move(source), std::move(translations), {}};
  return unit;
}

const exchange::ExportInfo kInfo{"d.txt", "2026-12-13 21:00+0000"};

TEST(ExchangeXliff, Layout) {
  const auto gbk = Gbk();
  std::vector<GameUnit> units = {
      Unit("Light", {"\xB9\xE2", "\xC1\xC1"}),  // two translations: fuzzy, the other proposed
      Unit("a < b & \"c\" ]]> d\r\nline two\xFF", {"\xCA\xC7"}),  // markup, CR LF, no char
      Unit("tab\there, bell\x07, lone\rCR"),                      // not translated
      Unit("Hello, traveler.", {"\xC4\xE3"}),
      Unit("Sword", {"\xBD\xA3"}),
  };
  units[0].remarks = {"menu.bin", "a file with blanks.bin"};
  units[0].room = 8;
  units[3].previousSource = "Hello, traveller.";  // carried over by a merge: fuzzy
  units[4].gone = true;
  EXPECT_EQ(
      exchange::WriteXliff(units, *gbk, kInfo),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- The game texts of d.txt, for translation; read back by \"hmrdict import\". UTF-8 "
      "here, CP936 in the game. \\x{HH} is a game byte that is no character: keep it. -->\n"
      "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
      "  <file original=\"d.txt\" source-language=\"en\" target-language=\"zh-CN\" "
      "datatype=\"plaintext\" date=\"2026-12-13T21:00:00Z\">\n"
      "    <header>\n"
      "      <tool tool-id=\"hmrdict\" tool-name=\"hmrdict\"/>\n"
      "      <prop-group name=\"hmrdict\"><prop prop-type=\"x-game-encoding\">CP936</prop>"
      "</prop-group>\n"
      "    </header>\n"
      "    <body>\n"
      "      <trans-unit id=\"1\" xml:space=\"preserve\" approved=\"no\" maxbytes=\"8\">\n"
      "        <source>Light</source>\n"
      "        <target state=\"needs-review-translation\">光</target>\n"
      "        <context-group name=\"places\" purpose=\"location\">\n"
      "          <context context-type=\"sourcefile\">menu.bin</context>\n"
      "          <context context-type=\"sourcefile\">a file with blanks.bin</context>\n"
      "        </context-group>\n"
      "        <note from=\"hmrdict\">room: 8 bytes in CP936, the game encoding (maxbytes); the "
      "game text takes 5</note>\n"
      "        <note from=\"hmrdict\">fuzzy: the dictionary gives this game text more than one "
      "translation</note>\n"
      "        <alt-trans alttranstype=\"proposal\" origin=\"hmrdict\">\n"
      "          <target>亮</target>\n"
      "        </alt-trans>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"2\" xml:space=\"preserve\" approved=\"yes\">\n"
      "        <source>a &lt; b &amp; \"c\" ]]&gt; d\nline two\\x{FF}</source>\n"
      "        <target state=\"translated\">是</target>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"3\" xml:space=\"preserve\">\n"
      "        <source>tab\there, bell\\x{07}, lone\\x{0D}CR</source>\n"
      "      </trans-unit>\n"
      "      <trans-unit id=\"4\" xml:space=\"preserve\" approved=\"no\">\n"
      "        <source>Hello, traveler.</source>\n"
      "        <target state=\"needs-review-translation\">你</target>\n"
      "        <note from=\"hmrdict\">fuzzy: the game text changed; the translation was made for "
      "the previous text (#| msgid)</note>\n"
      "        <alt-trans alttranstype=\"previous-version\" origin=\"hmrdict\">\n"
      "          <source>Hello, traveller.</source>\n"
      "          <target>你</target>\n"
      "        </alt-trans>\n"
      "      </trans-unit>\n"
      "      <group id=\"gone\" restype=\"x-hmrdict-gone\" translate=\"no\">\n"
      "        <note from=\"hmrdict\">texts no longer in the game, kept so that no translation "
      "is lost; never imported</note>\n"
      "        <trans-unit id=\"5\" xml:space=\"preserve\" approved=\"yes\">\n"
      "          <source>Sword</source>\n"
      "          <target state=\"translated\">剑</target>\n"
      "        </trans-unit>\n"
      "      </group>\n"
      "    </body>\n"
      "  </file>\n"
      "</xliff>\n");

  const std::string xliff = exchange::WriteXliff(units, *gbk, kInfo);
  if (!Tool("xmllint").empty()) {
    TempDir dir;
    WriteFile(dir / "d.xlf", xliff);
    const RunResult r = RunProgram(Tool("xmllint"), {"--noout", dir / "d.xlf"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }

  // Read back: each unit's line, id, places and marks; the gone one kept apart.
  const ReadResult read = exchange::ReadXliff(xliff);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.gameEncoding, "CP936");
  ASSERT_EQ(read.units.size(), 4u);
  EXPECT_EQ(read.units[0].line, 10u);
  EXPECT_EQ(read.units[0].id, "1");
  EXPECT_TRUE(read.units[0].fuzzy);
  EXPECT_TRUE(read.units[0].conflicting);
  EXPECT_EQ(read.units[0].locations,
            (std::vector<std::string>{"menu.bin", "a file with blanks.bin"}));
  EXPECT_EQ(read.units[1].source, "a < b & \"c\" ]]> d\nline two\\x{FF}");
  EXPECT_FALSE(read.units[1].fuzzy);
  EXPECT_EQ(read.units[2].translation, "");
  EXPECT_TRUE(read.units[3].fuzzy);
  EXPECT_FALSE(read.units[3].conflicting) << "the previous version is no other translation";
  EXPECT_EQ(read.units[3].translation, "你") << "not the alt-trans's";
  ASSERT_EQ(read.gone.size(), 1u);
  EXPECT_EQ(read.gone[0].source, "Sword");
}

// --copy-source: each untranslated unit holds its source as a <target> without a state, marked in
// our namespace; import takes a copy still equal to its source, byte for byte, as untranslated,
// and reads any other unit as before.
TEST(ExchangeXliff, CopiedSourceTargets) {
  const auto gbk = Gbk();
  std::vector<GameUnit> units = {
      Unit("Light", {"\xB9\xE2"}),
      Unit("a < b & \"c\"\r\nbell\x07"),  // markup, a CR LF and an escape copied as they are
      Unit("Sword"),
  };
  units[2].gone = true;  // a gone unit without a translation is never written
  exchange::ExportInfo info = kInfo;
  info.copySource = true;
  const std::string xliff = exchange::WriteXliff(units, *gbk, info);
  const std::string body = xliff.substr(xliff.find("<xliff "));
  EXPECT_EQ(body.substr(0, body.find("  <file ")),
            "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
            "xmlns:hmr=\"urn:hmrtext:hmrdict:xliff\">\n");
  EXPECT_EQ(body.substr(body.find("      <trans-unit")),
            "      <trans-unit id=\"1\" xml:space=\"preserve\" approved=\"yes\">\n"
            "        <source>Light</source>\n"
            "        <target state=\"translated\">光</target>\n"
            "      </trans-unit>\n"
            "      <trans-unit id=\"2\" xml:space=\"preserve\" hmr:copied=\"yes\">\n"
            "        <source>a &lt; b &amp; \"c\"\nbell\\x{07}</source>\n"
            "        <target>a &lt; b &amp; \"c\"\nbell\\x{07}</target>\n"
            "      </trans-unit>\n"
            "    </body>\n"
            "  </file>\n"
            "</xliff>\n");
  // Beside that, the file is the default export's, byte for byte.
  std::string plain = xliff;
  for (const std::string_view added :
       {std::string_view(" xmlns:hmr=\"urn:hmrtext:hmrdict:xliff\""),
        std::string_view(" hmr:copied=\"yes\""),
        std::string_view("        <target>a &lt; b &amp; \"c\"\nbell\\x{07}</target>\n")}) {
    plain.erase(plain.find(added), added.size());
  }
  EXPECT_EQ(plain, exchange::WriteXliff(units, *gbk, kInfo));
  if (!Tool("xmllint").empty()) {
    TempDir dir;
    WriteFile(dir / "d.xlf", xliff);
    const RunResult r = RunProgram(Tool("xmllint"), {"--noout", dir / "d.xlf"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  // Read back untouched: no translation invented, none dropped.
  EXPECT_EQ(Imported(exchange::ReadXliff(xliff), true), Translated(units));

  struct Case {
    const char* name;
    std::string unit;  // its attributes and its target
    std::string translation;
    bool fuzzy;
  };
  const Case cases[] = {
      {"an untouched copy", "hmr:copied=\"yes\"><target>Dark</target>", "", false},
      {"a copy translated", "hmr:copied=\"yes\"><target>暗</target>", "暗", false},
      {"a copy that differs by a blank", "hmr:copied=\"yes\"><target>Dark </target>", "Dark ",
       false},
      {"a copy a tool marked for review",
       "hmr:copied=\"yes\"><target state=\"needs-review-translation\">暗</target>", "暗", true},
      {"no mark: a target equal to its source is a translation", "><target>Dark</target>", "Dark",
       false},
      {"a mark saying no", "hmr:copied=\"no\"><target>Dark</target>", "Dark", false},
      {"the name in another namespace", "x:copied=\"yes\"><target>Dark</target>", "Dark", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = exchange::ReadXliff(
        "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
        "xmlns:hmr=\"urn:hmrtext:hmrdict:xliff\" xmlns:x=\"urn:other\"><file><body>"
        "<trans-unit id=\"1\" " +
        c.unit + "<source>Dark</source></trans-unit></body></file></xliff>");
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.units.size(), 1u);
    EXPECT_EQ(read.units[0].translation, c.translation);
    EXPECT_EQ(read.units[0].fuzzy, c.fuzzy);
  }
}

// Random dictionaries of every byte value, the escape's characters, markup and line breaks:
// export then import gives every pair back, byte for byte; xmllint finds each file well-formed.
// Each file is some 20 KB, more than a parser reads at once, so characters fall across the ends
// of its pieces.
TEST(ExchangeXliff, EveryPairComesBack) {
  const auto gbk = Gbk();
  std::mt19937 random(1414);
  const std::string special = "\\x{}5C\"\r\n<>&;#%]]>\x80\x81\xA1\xFE\xFF\xB9\xE2";
  TempDir dir;
  const bool xmllint = !Tool("xmllint").empty();
  for (int round = 0; round < 30; ++round) {
    const std::vector<GameUnit> units = exchange_testing::RandomUnits(random, special, true);
    const std::string xliff = exchange::WriteXliff(units, *gbk, kInfo);
    ASSERT_EQ(Imported(exchange::ReadXliff(xliff), true), Translated(units)) << xliff;
    if (round < 3 && xmllint) {
      WriteFile(dir / "r.xlf", xliff);
      const RunResult r = RunProgram(Tool("xmllint"), {"--noout", dir / "r.xlf"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
  }
}

// What CAT tools and converters leave in a unit, and what its states mean.
TEST(ExchangeXliff, ReadsWhatCatToolsWrite) {
  struct Case {
    const char* name;
    std::string unit;  // the trans-unit's attributes and content
    std::string source;
    std::string translation;
    bool fuzzy;
    std::string refusal;  // a part of it; empty when the unit is taken
  };
  const Case cases[] = {
      {"CDATA and character references",
       "><source><![CDATA[a <b> &nbsp; c]]></source><!-- &nbsp; --><target>&#x5149;&#20809;"
       "&lt;</target>",
       "a <b> &nbsp; c", "光光<", false, ""},
      {"segments",
       "><source>One. Two.</source><target><mrk mtype=\"seg\" mid=\"1\">一。</mrk>"
       "<mrk mtype=\"seg\" mid=\"2\">二。</mrk></target>",
       "One. Two.", "一。二。", false, ""},
      {"codes that hold their text",
       "><source>Got <ph id=\"1\">%d</ph> <bpt id=\"2\">&lt;b&gt;</bpt>x<ept id=\"2\">&lt;/b&gt;"
       "</ept></source><target>得<ph id=\"1\">%d</ph><it id=\"3\" pos=\"open\">[</it></target>",
       "Got %d <b>x</b>", "得%d[", false, ""},
      {"a code with its text as equiv-text",
       "><source>Got %d</source><target>得<x id=\"1\" equiv-text=\"%d\"/></target>", "Got %d",
       "得%d", false, ""},
      {"a code that stands for no text", "><source>Got %d</source><target>得<x id=\"1\"/></target>",
       "Got %d", "得", false, "the translation holds the inline code <x id=\"1\"/>"},
      {"markup around text", "><source>a</source><target><g id=\"1\">b</g></target>", "a", "b",
       false, "<g id=\"1\">"},
      {"another vocabulary in a text",
       "><source>a<i xmlns=\"urn:other\">b</i></source><target>c</target>", "ab", "c", false,
       "the source holds <i>"},
      {"suggestions, a segmented source and notes are left alone",
       "><source>a</source><seg-source><mrk mtype=\"seg\">z</mrk></seg-source><target>b</target>"
       "<note>n</note><alt-trans match-quality=\"90\"><source>x</source><target>y</target>"
       "</alt-trans>",
       "a", "b", false, ""},
      {"blanks kept", "><source>  a\n b </source><target> c </target>", "  a\n b ", " c ", false,
       ""},
      {"an empty target", "><source>a</source><target/>", "a", "", false, ""},
      {"approved, with no state", " approved=\"yes\"><source>a</source><target>b</target>", "a",
       "b", false, ""},
      {"not approved, with no state", " approved=\"no\"><source>a</source><target>b</target>", "a",
       "b", true, ""},
      {"neither", "><source>a</source><target>b</target>", "a", "b", false, ""},
      {"state translated, not approved",
       " approved=\"no\"><source>a</source><target state=\"translated\">b</target>", "a", "b",
       false, ""},
      {"state final", "><source>a</source><target state=\"final\">b</target>", "a", "b", false, ""},
      {"state needs review, approved",
       " approved=\"yes\"><source>a</source><target state=\"needs-review-l10n\">b</target>", "a",
       "b", true, ""},
      {"state new", "><source>a</source><target state=\"new\">b</target>", "a", "b", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        "<?xml version=\"1.0\"?>\n<xliff version=\"1.2\" "
        "xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"><file original=\"x\" "
        "source-language=\"en\" datatype=\"plaintext\"><body>\n<trans-unit id=\"u7\"" +
        c.unit + "</trans-unit></body></file></xliff>";
    const ReadResult read = exchange::ReadXliff(file);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.units.size(), 1u);
    const TextUnit& unit = read.units[0];
    EXPECT_EQ(unit.line, 3u);
    EXPECT_EQ(unit.id, "u7");
    EXPECT_EQ(unit.source, c.source);
    EXPECT_EQ(unit.translation, c.translation);
    EXPECT_EQ(unit.fuzzy, c.fuzzy);
    if (c.refusal.empty()) {
      EXPECT_EQ(unit.refusal, "");
    } else {
      EXPECT_NE(unit.refusal.find(c.refusal), std::string::npos) << unit.refusal;
    }
  }

  // A refused unit is a problem of the import, named by its id, translated or not.
  ReadResult read = exchange::ReadXliff(
      "<xliff version=\"1.2\"><file><body><trans-unit id=\"9\"><source>a<x id=\"1\"/></source>"
      "</trans-unit></body></file></xliff>");
  ASSERT_EQ(read.units.size(), 1u);
  std::vector<exchange::Problem> problems;
  exchange::ToEntries(read.units, *Gbk(), false, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].id, "9");
}

// Older versions, more than one <file>, groups, and the game encoding as a converter of a PO
// file keeps it (a unit for gettext's header).
TEST(ExchangeXliff, ReadsOtherVersionsAndShapes) {
  const std::string body =
      "<file original=\"a\"><body><group><trans-unit id=\"1\" approved=\"yes\"><source>a"
      "</source><target>b</target></trans-unit></group></body></file><file original=\"b\">"
      "<header/><body><trans-unit id=\"2\" restype=\"x-gettext-domain-header\"><source>"
      "Content-Type: text/plain; charset=UTF-8\nX-Game-Encoding: CP932\n</source></trans-unit>"
      "<trans-unit id=\"3\"><source>c</source></trans-unit></body></file></xliff>";
  for (const std::string root : {"<xliff version=\"1.0\">",
                                 "<xliff version=\"1.1\" "
                                 "xmlns=\"urn:oasis:names:tc:xliff:document:1.1\">",
                                 "<x:xliff version=\"1.2\" "
                                 "xmlns:x=\"urn:oasis:names:tc:xliff:document:1.2\">"}) {
    SCOPED_TRACE(root);
    std::string file = "\xEF\xBB\xBF" + root + body;
    if (root[1] == 'x' && root[2] == ':') {
      // Every element in the prefixed form.
      std::string prefixed;
      for (size_t k = 0; k < file.size(); ++k) {
        prefixed += file[k];
        if (file[k] == '<' && k + 1 < file.size() && file[k + 1] != '/' && file[k + 1] != '!' &&
            file.compare(k + 1, 2, "x:") != 0) {
          prefixed += "x:";
        } else if (file.compare(k, 2, "</") == 0 && file.compare(k + 2, 2, "x:") != 0) {
          prefixed += "/x:";
          ++k;
        }
      }
      file = prefixed;
    }
    const ReadResult read = exchange::ReadXliff(file);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.gameEncoding, "CP932");
    ASSERT_EQ(read.units.size(), 2u);
    EXPECT_EQ(read.units[0].translation, "b");
    EXPECT_EQ(read.units[1].source, "c");
  }
}

// Files that are not XLIFF 1.x, not well-formed, or that try what XML allows against a reader:
// entities that expand a billion times, entities that name files or hosts, a DTD to fetch.
// Each is refused with where and why, or read without what it asks for; nothing is fetched.
TEST(ExchangeXliff, RefusedAndHostileFiles) {
  const std::string unit =
      "<xliff version=\"1.2\"><file><body><trans-unit id=\"1\"><source>a</source><target>b"
      "</target></trans-unit></body></file></xliff>";
  std::string laughs = "<!DOCTYPE xliff [\n<!ENTITY l0 \"ha\">\n";
  for (int k = 1; k < 10; ++k) {
    laughs += "<!ENTITY l" + std::to_string(k) + " \"";
    for (int n = 0; n < 10; ++n) laughs += "&l" + std::to_string(k - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "]>\n";
  struct Case {
    const char* name;
    std::string file;
    uint32_t line;
    std::string message;  // a part of it; empty when the file is read
  };
  const Case cases[] = {
      {"another root", "<?xml version=\"1.0\"?>\n<html/>", 2, "not an XLIFF file"},
      {"XLIFF 2",
       "<xliff version=\"2.0\" xmlns=\"urn:oasis:names:tc:xliff:document:2.0\"><file/></xliff>", 1,
       "XLIFF 2"},
      {"a mismatched tag", "<xliff version=\"1.2\">\n<file>\n<body></file></xliff>", 3,
       "not well-formed"},
      {"cut off", "<xliff version=\"1.2\">\n<file>", 0, "not well-formed"},
      {"empty", "", 0, "not well-formed"},
      {"a unit without source",
       "<xliff version=\"1.2\"><file><body>\n<trans-unit id=\"4\"><target>b</target>"
       "</trans-unit></body></file></xliff>",
       2, "without its <source> (id \"4\")"},
      {"a unit in a unit",
       "<xliff version=\"1.2\"><file><body><trans-unit><source>a</source>\n<trans-unit>"
       "</trans-unit></trans-unit></body></file></xliff>",
       2, "inside another"},
      {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><xliff>\xE9</xliff>", 1,
       "the file is in iso-8859-1"},
      {"billion laughs", laughs + unit.substr(0, 70) + "&l9;" + unit.substr(70), 1,
       "document type of its own"},
      {"an external entity", "<!DOCTYPE xliff [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + unit,
       1, "document type of its own"},
      {"an undefined entity", "<xliff version=\"1.2\">\n&nbsp;</xliff>", 2, "entit"},
      {"an outside DTD, never fetched",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE xliff PUBLIC \"-//XLIFF//DTD XLIFF//EN\"\n"
       "  \"http://127.0.0.1:9/xliff.dtd\">\n" +
           unit,
       0, ""},
      {"an entity the outside DTD would define",
       "<!DOCTYPE xliff SYSTEM \"http://127.0.0.1:9/x.dtd\">\n<xliff version=\"1.2\">&x;</xliff>",
       2, "entit"},
      {"a doctype after the root", unit + "<!DOCTYPE xliff>", 1, "not well-formed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult read = exchange::ReadXliff(c.file);
    if (c.message.empty()) {
      EXPECT_EQ(read.error, "");
      ASSERT_EQ(read.units.size(), 1u);
      EXPECT_EQ(read.units[0].translation, "b");
      continue;
    }
    EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
    if (c.line != 0) {
      EXPECT_EQ(read.errorLine, c.line);
    }
    EXPECT_TRUE(read.units.empty());
  }
}

// translate-toolkit reads our XLIFF to the same translations and counts, and an XLIFF it writes
// from our PO imports to the same dictionary as the PO.
TEST(ExchangeXliff, TranslateToolkitAgrees) {
  if (Tool("xliff2po").empty() || Tool("po2xliff").empty() || Tool("pocount").empty()) {
    GTEST_SKIP() << "translate-toolkit is not installed (xliff2po, po2xliff, pocount)";
  }
  const auto gbk = Gbk();
  std::vector<GameUnit> units = {
      Unit("Light", {"\xB9\xE2", "\xC1\xC1"}),
      Unit("Got %d of %s & <b>", {"\xB5\xC3%d%s"}),
      Unit("two\r\nlines\xFF \\x{41}", {"\xCA\xC7\r\n\xFF"}),
      Unit("tab\there, bell\x07"),
      Unit("  outer blanks  ", {"\xCA\xC7"}),
  };
  units[1].remarks = {"menu.bin"};
  TempDir dir;
  WriteFile(dir / "d.xlf", exchange::WriteXliff(units, *gbk, kInfo));
  const RunResult toPo =
      RunProgram(Tool("xliff2po"), {"--progress=none", dir / "d.xlf", dir / "d.po"});
  ASSERT_EQ(toPo.exitCode, 0) << toPo.err;
  const ReadResult po = exchange::ReadPo(ReadFile(dir / "d.po"));
  EXPECT_EQ(Imported(po, true), Translated(units));
  EXPECT_EQ(Imported(po, false).size(), 3u) << "the fuzzy unit stays fuzzy";
  const RunResult count = RunProgram(Tool("pocount"), {"--csv", dir / "d.xlf"});
  ASSERT_EQ(count.exitCode, 0) << count.err;
  // Its columns: translated units, their words in both, fuzzy units, their words, untranslated
  // units, their words, all units.
  const std::string figures = count.out.substr(count.out.find("d.xlf,") + 6);
  std::vector<int> columns;
  for (size_t at = 0; at < figures.size(); at = figures.find(',', at) + 1) {
    columns.push_back(std::atoi(figures.c_str() + at));
    if (figures.find(',', at) == std::string::npos) break;
  }
  ASSERT_GE(columns.size(), 8u) << count.out;
  EXPECT_EQ(columns[0], 3) << count.out;
  EXPECT_EQ(columns[3], 1) << count.out;
  EXPECT_EQ(columns[5], 1) << count.out;
  EXPECT_EQ(columns[7], 5) << count.out;

  // With --copy-source it reads the copy as work to do (fuzzy), never as a translation.
  exchange::ExportInfo copying = kInfo;
  copying.copySource = true;
  WriteFile(dir / "c.xlf", exchange::WriteXliff(units, *gbk, copying));
  ASSERT_EQ(RunProgram(Tool("xliff2po"), {"--progress=none", dir / "c.xlf", dir / "c.po"}).exitCode,
            0);
  const ReadResult copied = exchange::ReadPo(ReadFile(dir / "c.po"));
  EXPECT_EQ(Imported(copied, false), Imported(po, false));
  const RunResult copiedCount = RunProgram(Tool("pocount"), {"--csv", dir / "c.xlf"});
  ASSERT_EQ(copiedCount.exitCode, 0) << copiedCount.err;
  // Translated 3, fuzzy 2 (the two-translation unit and the copy), untranslated 0, of 5.
  EXPECT_NE(copiedCount.out.find("c.xlf,  3, 10, 4, 2, 4, 0, 0, 5, "), std::string::npos)
      << copiedCount.out;

  WriteFile(dir / "ours.po", exchange::WritePo(units, *gbk, kInfo));
  const RunResult toXliff =
      RunProgram(Tool("po2xliff"), {"--progress=none", dir / "ours.po", dir / "theirs.xlf"});
  ASSERT_EQ(toXliff.exitCode, 0) << toXliff.err;
  const ReadResult theirs = exchange::ReadXliff(ReadFile(dir / "theirs.xlf"));
  EXPECT_EQ(theirs.gameEncoding, "CP936");
  const ReadResult ours = exchange::ReadPo(ReadFile(dir / "ours.po"));
  for (const bool fuzzy : {false, true}) {
    EXPECT_EQ(Imported(theirs, fuzzy), Imported(ours, fuzzy));
  }
}

// OmegaT's built-in XLIFF filter translates the text of <target> alone, so the export copies each
// untranslated unit's source into one (--copy-source). Its console mode, given that file and a
// TMX, writes a translated XLIFF that imports to the TMX's translations; a unit the TMX lacks
// comes back holding its game text and stays untranslated, one translated before keeps its
// translation, and a fuzzy one stays fuzzy.
TEST(ExchangeXliff, OmegatTranslatesFromTmx) {
  const std::string omegat = Tool("omegat");
  if (omegat.empty()) GTEST_SKIP() << "OmegaT (omegat) is not installed";
  if (Tool("java").empty()) GTEST_SKIP() << "no java on PATH to run OmegaT";
  TempDir dir;
  const std::string project = dir / "project";
  for (const char* folder : {"source", "target", "tm/auto", "omegat", "glossary", "dictionary"}) {
    std::filesystem::create_directories(testing_support::PathOf(project + "/" + folder));
  }
  const std::vector<testing_support::TxtEntry> game = {
      {"Hello, traveler. Welcome!", "", "menu.bin"},
      {"Got %d gold & <b>\"gems\"</b> 'now'", "", "menu.bin"},
      {"line one\r\nline two", "", "talk.bin"},
      {"\xB9\xC5\xBD\xA3 Sword", "", "items.bin"},  // "古剑 Sword": Chinese in the game text
      {"Shield", "", "items.bin"},                  // not in the TMX
      {"Light", "\xB9\xE2", "menu.bin"},            // translated before: "光"
      {"Dark", "\xB0\xB5", "menu.bin"},             // two translations, "暗" and "黑": fuzzy,
      {"Dark", "\xBA\xDA", "menu.bin"},             // the other one an <alt-trans>
  };
  WriteFile(dir / "d.txt", testing_support::TxtFile(game, testing_support::kFixedHeaderTime));
  const auto gbk = Gbk();
  CollectingReporter report;
  ASSERT_TRUE(exchange::Export((dir / "d.txt").c_str(), (project + "/source/d.xlf").c_str(), *gbk,
                               nullptr, report, true));
  // The project as OmegaT makes one, with its default (sentence) segmentation.
  WriteFile(project + "/omegat.project",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<omegat>\n  <project version=\"1.0\">\n"
            "    <source_dir>__DEFAULT__</source_dir>\n    <target_dir>__DEFAULT__</target_dir>\n"
            "    <tm_dir>__DEFAULT__</tm_dir>\n    <glossary_dir>__DEFAULT__</glossary_dir>\n"
            "    <glossary_file>__DEFAULT__</glossary_file>\n"
            "    <dictionary_dir>__DEFAULT__</dictionary_dir>\n"
            "    <source_lang>EN-US</source_lang>\n    <target_lang>ZH-CN</target_lang>\n"
            "    <source_tok>org.omegat.tokenizer.LuceneEnglishTokenizer</source_tok>\n"
            "    <target_tok>org.omegat.tokenizer.LuceneSmartChineseTokenizer</target_tok>\n"
            "  </project>\n</omegat>\n");
  std::string tmx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tmx version=\"1.4\">\n"
      "<header creationtool=\"hmrtext-tests\" creationtoolversion=\"1\" segtype=\"paragraph\" "
      "o-tmf=\"none\" adminlang=\"EN-US\" srclang=\"EN-US\" datatype=\"plaintext\"/>\n<body>\n";
  const std::pair<const char*, const char*> memory[] = {
      {"Hello, traveler. Welcome!", "你好，旅人。欢迎！"},
      {"Got %d gold &amp; &lt;b&gt;\"gems\"&lt;/b&gt; 'now'",
       "得到%d金 &amp; &lt;b&gt;\"宝石\"&lt;/b&gt; '现在'"},
      {"line one\nline two", "第一行\n第二行"},
      {"古剑 Sword", "古剑"},
  };
  for (const auto& [source, target] : memory) {
    tmx += std::string("<tu><tuv xml:lang=\"EN-US\"><seg>") + source +
           "</seg></tuv><tuv xml:lang=\"ZH-CN\"><seg>" + target + "</seg></tuv></tu>\n";
  }
  WriteFile(project + "/tm/auto/game.tmx", tmx + "</body>\n</tmx>\n");

  // Under timeout(1) where it is there: a JVM that hangs fails the test, not the whole run.
  std::vector<std::string> args = {project, "--mode=console-translate",
                                   "--config-dir=" + dir / "config", "--quiet"};
  std::string program = omegat;
  if (const std::string timeout = Tool("timeout"); !timeout.empty()) {
    args.insert(args.begin(), {"120", omegat});
    program = timeout;
  }
  const RunResult run = RunProgram(program, args);
  if (run.exitCode != 0 && run.out.find("Initializing") == std::string::npos) {
    GTEST_SKIP() << "Java cannot run OmegaT: " << run.out << run.err;
  }
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_TRUE(testing_support::FileExists(project + "/target/d.xlf")) << run.out << run.err;
  // OmegaT keeps our mark, and the copy it found no translation for.
  const std::string translated = ReadFile(project + "/target/d.xlf");
  EXPECT_NE(translated.find("xmlns:hmr=\"urn:hmrtext:hmrdict:xliff\""), std::string::npos)
      << translated;
  EXPECT_NE(translated.find("hmr:copied=\"yes\">\n        <source>Shield</source>\n"
                            "        <target>Shield</target>"),
            std::string::npos)
      << translated;

  exchange::CommandOptions options;
  options.encoding = gbk.get();
  const exchange::ImportResult imported = exchange::Import(
      (project + "/target/d.xlf").c_str(), (dir / "i.txt").c_str(), options, report);
  ASSERT_TRUE(imported.written);
  EXPECT_EQ(imported.entries, 5u);
  EXPECT_EQ(imported.untranslated, 1u);
  ASSERT_EQ(report.problems.size(), 2u);
  EXPECT_EQ(report.problems[0].reason, "unit 5 \"Shield\": left out: untranslated");
  EXPECT_EQ(report.problems[1].reason,
            "unit 7 \"Dark\": left out: fuzzy, conflicting: the dictionary gave this game text "
            "more than one translation; pick one and clear the fuzzy mark");
  // Every TMX translation, in the game encoding, sorted for the injection; line breaks CR LF again.
  EXPECT_EQ(
      testing_support::StripTxtHeader(ReadFile(dir / "i.txt")),
      testing_support::TxtBody({
          {"Got %d gold & <b>\"gems\"</b> 'now'",
           "\xB5\xC3\xB5\xBD%d\xBD\xF0 & <b>\"\xB1\xA6\xCA\xAF\"</b> '\xCF\xD6\xD4\xDA'",
           "menu.bin"},
          {"Hello, traveler. Welcome!",
           "\xC4\xE3\xBA\xC3\xA3\xAC\xC2\xC3\xC8\xCB\xA1\xA3\xBB\xB6\xD3\xAD\xA3\xA1", "menu.bin"},
          {"Light", "\xB9\xE2", "menu.bin"},
          {"line one\r\nline two", "\xB5\xDA\xD2\xBB\xD0\xD0\r\n\xB5\xDA\xB6\xFE\xD0\xD0",
           "talk.bin"},
          {"\xB9\xC5\xBD\xA3 Sword", "\xB9\xC5\xBD\xA3", "items.bin"},
      }) + testing_support::kTxtTrailer);
}

// The commands' cores: export with rooms, import naming units by id, and a merge from and into
// XLIFF that keeps the translations of texts gone from the game.
TEST(ExchangeXliff, ExportImportAndMerge) {
  TempDir dir;
  const auto gbk = Gbk();
  WriteFile(dir / "d.txt",
            testing_support::TxtFile(
                {{"Light", "\xB9\xE2", "menu.bin"}, {"Dark", "", ""}, {"Sword", "\xBD\xA3", ""}},
                testing_support::kFixedHeaderTime));
  exchange::GameFacts facts;
  facts.rooms["Light"] = 7;
  CollectingReporter report;
  ASSERT_TRUE(
      exchange::Export((dir / "d.txt").c_str(), (dir / "d.xliff").c_str(), *gbk, &facts, report));
  const std::string exported = ReadFile(dir / "d.xliff");
  EXPECT_NE(exported.find("<trans-unit id=\"1\" xml:space=\"preserve\" approved=\"yes\" "
                          "maxbytes=\"7\">"),
            std::string::npos);
  EXPECT_NE(exported.find("room: 7 bytes in CP936, the game encoding"), std::string::npos);

  exchange::CommandOptions options;
  options.encoding = gbk.get();
  const exchange::ImportResult imported =
      exchange::Import((dir / "d.xliff").c_str(), (dir / "i.txt").c_str(), options, report);
  EXPECT_TRUE(imported.written);
  EXPECT_EQ(imported.entries, 2u);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].line, 18u);
  EXPECT_EQ(report.problems[0].reason, "unit 2 \"Dark\": left out: untranslated");

  // A new extraction without "Sword": merged into XLIFF, its translation waits in the gone group.
  WriteFile(dir / "new.txt", testing_support::TxtFile({{"Light", "", ""}, {"Darker", "", ""}},
                                                      testing_support::kFixedHeaderTime));
  report.problems.clear();
  const exchange::MergeOutcome merged =
      exchange::MergeFiles((dir / "d.xliff").c_str(), (dir / "new.txt").c_str(),
                           (dir / "m.xlf").c_str(), options, report);
  ASSERT_TRUE(merged.written);
  EXPECT_EQ(merged.kept, 1u);
  const ReadResult read = exchange::ReadXliff(ReadFile(dir / "m.xlf"));
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.gone.size(), 1u);
  EXPECT_EQ(read.gone[0].source, "Sword");
  EXPECT_EQ(Imported(read, true), (Pairs{{"Light", "\xB9\xE2"}}));
  // Merged with --copy-source, the new text holds its copy, which imports as untranslated.
  options.copySource = true;
  ASSERT_TRUE(exchange::MergeFiles((dir / "d.xliff").c_str(), (dir / "new.txt").c_str(),
                                   (dir / "c.xlf").c_str(), options, report)
                  .written);
  options.copySource = false;
  const std::string copying = ReadFile(dir / "c.xlf");
  EXPECT_NE(copying.find("hmr:copied=\"yes\">\n        <source>Darker</source>\n"
                         "        <target>Darker</target>\n"),
            std::string::npos)
      << copying;
  EXPECT_EQ(Imported(exchange::ReadXliff(copying), true), (Pairs{{"Light", "\xB9\xE2"}}));

  // Saved as UTF-16 by a Windows tool, its declaration saying so: read as the same file.
  const std::string utf8 =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<xliff version=\"1.2\"><file><body>"
      "<trans-unit id=\"1\"><source>Light \xF0\x9F\x99\x82</source><target>\xE5\x85\x89"
      "</target></trans-unit></body></file></xliff>";
  std::string utf16 = "\xFF\xFE";
  for (const char32_t c : std::u32string{U"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                                         U"<xliff version=\"1.2\"><file><body><trans-unit id=\"1\">"
                                         U"<source>Light \U0001F642</source><target>\u5149</target>"
                                         U"</trans-unit></body></file></xliff>"}) {
    auto unit16 = [&](uint32_t u) {
      utf16 += static_cast<char>(u & 0xFF);
      utf16 += static_cast<char>(u >> 8);
    };
    if (c >= 0x10000) {
      unit16(0xD800 + ((c - 0x10000) >> 10));
      unit16(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit16(c);
    }
  }
  WriteFile(dir / "utf16.xlf", utf16);
  report.problems.clear();
  exchange::CommandOptions utf8Game = options;
  const auto gameUtf8 = GameEncoding::Open("65001");
  utf8Game.encoding = gameUtf8.get();
  utf8Game.encodingGiven = true;
  ASSERT_TRUE(
      exchange::Import((dir / "utf16.xlf").c_str(), (dir / "u.txt").c_str(), utf8Game, report)
          .written);
  WriteFile(dir / "utf8.xlf", utf8);
  ASSERT_TRUE(
      exchange::Import((dir / "utf8.xlf").c_str(), (dir / "u8.txt").c_str(), utf8Game, report)
          .written);
  const std::string fromUtf16 = ReadFile(dir / "u.txt");
  EXPECT_NE(fromUtf16.find("Light \xF0\x9F\x99\x82\r\n"), std::string::npos);
  const std::string fromUtf8 = ReadFile(dir / "u8.txt");
  EXPECT_EQ(fromUtf16.substr(fromUtf16.find("\r\n")), fromUtf8.substr(fromUtf8.find("\r\n")))
      << "the same but for the time in the header";

  // A unit a CAT tool broke fails the import, named by its line and id; nothing is written.
  WriteFile(dir / "bad.xlf",
            "<xliff version=\"1.2\"><file><body>\n<trans-unit id=\"t1\"><source>Light</source>"
            "<target><g id=\"1\">\xE5\x85\x89</g></target></trans-unit></body></file></xliff>");
  report.problems.clear();
  EXPECT_FALSE(exchange::Import((dir / "bad.xlf").c_str(), (dir / "b.txt").c_str(), options, report)
                   .written);
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0].line, 2u);
  EXPECT_EQ(report.problems[0].reason.substr(0, 41), "unit t1 \"Light\": the translation holds <g");
  EXPECT_FALSE(testing_support::FileExists(dir / "b.txt"));
}

}  // namespace
