#pragma once
// The browser's feed page: an RSS (or RDF) feed downloaded with a time limit and turned into
// one plain HTML page in the shell's look, written as "ZTVRSS.htm" in the data folder.
//
// Feed texts are outside input: titles, links and channel texts are escaped; the items'
// description HTML keeps only plain markup (no scripts, styles, frames, objects, forms, event
// attributes, or addresses other than http and https).
#include <cstdint>
#include <string>
#include <string_view>

// Longest feed body read (the feed plug-ins' bound).
constexpr int64_t kFeedBodyLimit = 8ll << 20;
// The feed page's download limit.
constexpr int kFeedDownloadMs = 10000;

// Downloads address on a worker while the calling thread's loop keeps running; false when
// it could not be fetched within limitMs (text untouched), else text holds the body read
// (at most kFeedBodyLimit bytes; the address is used whole). The user agent is "NDX ZOrozo".
bool DownloadText(const std::string& address, std::string& text, int limitMs);

// The page for a feed text (empty or unparsable text: the page's opening and closing parts
// only). channelTitle receives the channel's title when there is one.
std::string BuildFeedPageHtml(std::string_view feedText, std::string* channelTitle = nullptr);

// Description HTML reduced to plain markup: the listed elements with their content, event
// and style attributes, and addresses that are not http or https are dropped; the rest is
// kept, stray markup characters escaped.
std::string SanitizeFeedHtml(std::string_view html);
// True for an absolute http or https address.
bool IsWebAddress(std::string_view url);

// Writes the page as "ZTVRSS.htm" of the data folder, replaced atomically; its path, empty
// when it could not be written.
std::string WriteFeedPage(const std::string& html);
