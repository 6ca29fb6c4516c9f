#pragma once
// Calling interface of the guide-source plug-in (Plugins/epg/NDXEPG.so).
//
// GetPrograms answers the programmes of one channel of a provider for a period as a node
// whose serialised XML holds XMLTV `programme` elements, possibly wrapped in one
// `programs` element; null when it has nothing. The caller reads the text, then releases
// the node. The plug-in must not let exceptions leave the call.
#include <cstdint>

extern "C" {

struct NdxEpgNode {
    // UTF-8 text, valid until release.
    const char* (*xml)(NdxEpgNode* self);
    void (*release)(NdxEpgNode* self);
};

// start and end: seconds since 1970 (UTC); tzOffset: the caller's zone as hhmm of its
// bias (UTC = local + bias), e.g. 500 for a bias of five hours.
typedef NdxEpgNode* (*NdxEpgGetProgramsFn)(const char* provider, const char* channelId,
                                            int64_t start, int64_t end, int32_t tzOffset);
}

#define NDXEPG_GETPROGRAMS "GetPrograms"

// The look-ups of the configuration program. Each is called twice: first with null
// records, answering how many records the second call fills; then with exactly that many
// zeroed records. Texts are zero-terminated UTF-8 in fixed buffers, cut on a character
// boundary when longer.
#define NDXEPG_TEXT_SIZE 256
extern "C" {

struct NdxEpgProvider {
    char id[NDXEPG_TEXT_SIZE];
    char zip[NDXEPG_TEXT_SIZE];  // not read by the host
    char name[NDXEPG_TEXT_SIZE];
};

struct NdxEpgChannel {
    char id[NDXEPG_TEXT_SIZE];
    char name[NDXEPG_TEXT_SIZE];
    int32_t number;
};

typedef int32_t (*NdxEpgGetProvidersFn)(const char* zip, NdxEpgProvider* records);
typedef int32_t (*NdxEpgGetChannelsFn)(const char* providerId, NdxEpgChannel* records);
}

#define NDXEPG_GETPROVIDERS "GetProviders"
#define NDXEPG_GETCHANNELS "GetChannels"
