// HTML tag codes and the few HTML rules the tree builder knows.
//
// Each of the 123 known tag names has a code from 1 to 123 (`TagCode`); every
// other name has code 0 and follows the general rules only. The builder keeps
// an element's code in its clientData slot. Void tags take no children; an
// element's implied ends are the start tags that close it while its children
// are being read.
#pragma once

#include <cstdint>
#include <string_view>

#include "tree/node.hpp"

namespace scrap {

// clang-format off
enum TagCode : uint8_t {
  tagUnknown,
  tagA, tagAbbr, tagAcronym, tagAddress, tagApplet, tagArea, tagArticle, tagAside, tagAudio, tagB,
  tagBase, tagBdi, tagBdo, tagBasefont, tagBig, tagBlockquote, tagBody, tagBr, tagButton, tagCanvas,
  tagCaption, tagCenter, tagCite, tagCode, tagCol, tagColgroup, tagCommand, tagDatalist, tagDd, tagDel,
  tagDetails, tagDfn, tagDialog, tagDiv, tagDir, tagDl, tagDt, tagEm, tagEmbed, tagFieldset,
  tagFigcaption, tagFigure, tagFont, tagFooter, tagForm, tagFrame, tagFrameset, tagH1, tagH2, tagH3,
  tagH4, tagH5, tagH6, tagHead, tagHeader, tagHgroup, tagHtml, tagHr, tagI, tagIframe,
  tagImg, tagInput, tagIns, tagIsindex, tagKbd, tagKeygen, tagLabel, tagLegend, tagLi, tagLink,
  tagMap, tagMark, tagMenu, tagMeta, tagMeter, tagNav, tagNobr, tagNoframes, tagNoscript, tagObject,
  tagOl, tagOptgroup, tagOption, tagOutput, tagP, tagParam, tagPre, tagProgress, tagQ, tagRp,
  tagRt, tagRuby, tagS, tagSamp, tagScript, tagSection, tagSelect, tagSmall, tagSource, tagSpan,
  tagStrike, tagStrong, tagStyle, tagSub, tagSummary, tagSup, tagTable, tagTbody, tagTd, tagTextarea,
  tagTfoot, tagTh, tagThead, tagTime, tagTitle, tagTr, tagTrack, tagTt, tagU, tagUl,
  tagVar, tagVideo, tagWbr,
};
// clang-format on

inline constexpr int kTagCount = 123;

// The name of a known code ("" for tagUnknown).
std::string_view tagName(TagCode code);

// The code of the name compared byte for byte (upper-case names are unknown).
TagCode toHtmlTag(std::string_view name);
// The code of the name after folding ASCII upper case to lower case.
TagCode htmlTag(std::string_view name);
// The code of an element, cached in its clientData; an unknown tag keeps 0
// and is looked up again on each call.
TagCode htmlTag(XmlNode element);

// area, base, basefont, br, col, frame, hr, img, isindex, link, meta, param,
// source, wbr.
bool isVoidTag(TagCode code);

// Whether any start tag closes an open element with code `open`.
bool hasImpliedEnds(TagCode open);
// Whether a start tag with code `start` closes an open element with code
// `open` (the start tag then belongs to the element's parent).
bool isImpliedEnd(TagCode open, TagCode start);

}  // namespace scrap
