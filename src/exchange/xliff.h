// XLIFF 1.2, the exchange file of CAT tools, beside PO and CSV (exchange.h): the same units,
// written by hand and read back through the XML reader (xml_reader.h).
//
// What WriteXliff writes (UTF-8, one <file>, one <trans-unit> per distinct game text, numbered
// from 1 in the order of the units):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <!-- comment: what the file is, the game encoding, the \x{HH} escape -->
//   <xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">
//     <file original="d.txt" source-language="en" target-language="zh-CN"
//           datatype="plaintext" date="2026-12-13T21:00:00Z">
//       <header>
//         <tool tool-id="hmrdict" tool-name="hmrdict"/>
//         <prop-group name="hmrdict"><prop prop-type="x-game-encoding">CP936</prop></prop-group>
//       </header>
//       <body>
//         <trans-unit id="1" xml:space="preserve" approved="yes" maxbytes="8">
//           <source>Light</source>
//           <target state="translated">光</target>
//           <context-group name="places" purpose="location">
//             <context context-type="sourcefile">menu.bin</context>
//           </context-group>
//           <note from="hmrdict">room: 8 bytes in CP936, the game encoding (maxbytes); ...</note>
//         </trans-unit>
//         <group id="gone" restype="x-hmrdict-gone" translate="no">...</group>
//       </body>
//     </file>
//   </xliff>
//
// A translated unit is approved="yes" with state "translated"; a fuzzy one (for the reasons a
// PO unit is) approved="no" with state "needs-review-translation", a note giving the reason, the
// other translations as <alt-trans origin="hmrdict" alttranstype="proposal"> and the text a merge
// carried the translation over from as <alt-trans alttranstype="previous-version">; an
// untranslated one has no <target>. maxbytes is the room a project gives (export --project).
// Texts keep their line breaks (a game CR LF is a line feed) and every character XML can hold;
// the others (control bytes, a lone CR) are written as the \x{HH} escape of their game bytes.
// Units no longer in the game (a merge's) stand in the "gone" group and are never imported.
// With ExportInfo::copySource, each untranslated unit has a <target> (no state) holding its
// source, for CAT tools that translate only what a <target> holds, and is marked so on the unit,
// in a namespace of ours declared on <xliff>:
//
//   <xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2"
//          xmlns:hmr="urn:hmrtext:hmrdict:xliff">
//   ...
//         <trans-unit id="2" xml:space="preserve" hmr:copied="yes">
//           <source>Dark</source>
//           <target>Dark</target>
//
// ReadXliff takes what CAT tools and converters make of such a file: XLIFF 1.0 to 1.2, any number
// of <file>s and <group>s, CDATA and character references, <mrk> segments, <alt-trans> and
// <seg-source> (left alone), the inline codes that carry their text (<ph>, <it>, <bpt>, <ept>,
// <sub>: that text goes back), and <x/>, <bx/>, <ex/> with an equiv-text. A unit holding an inline
// code that stands for no text (<g>, <x/> without equiv-text) is refused with the reason. A unit
// marked hmr:copied="yes" whose target is still its source byte for byte is untranslated; once
// the target differs, it reads as any other unit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/text_codec.h"

namespace exchange {

std::string WriteXliff(const std::vector<GameUnit>& units, const GameEncoding& encoding,
                       const ExportInfo& info);

// The units of an XLIFF file (UTF-8 text, as DecodeFile gives it). Each unit's line is where its
// <trans-unit> starts, its id the unit's id. A unit is fuzzy when its target's state says it
// needs work (new, needs-*), or, without a state, when it is approved="no".
ReadResult ReadXliff(std::string_view text);

}  // namespace exchange
