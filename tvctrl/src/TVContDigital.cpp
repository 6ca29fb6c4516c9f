#include "TVCont.h"

void CTVCont::TuneATSCChannel(int32_t, int32_t, int32_t, int32_t) {}
void CTVCont::TuneDVBChannel(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void CTVCont::SubChannelUp() {}
void CTVCont::SubChannelDown() {}
void CTVCont::ReTuneATSC(int32_t, int32_t, int32_t) {}
void CTVCont::ReTuneDVBT(int32_t, int32_t, int32_t, int32_t, int32_t) {}
bool CTVCont::TuneFrequencyKs(int32_t, int32_t) { return false; }
bool CTVCont::IsChannelInRange(int32_t) { return false; }
bool CTVCont::IsDigitalDevice() const { return false; }
void CTVCont::DigitalSleep(int32_t) {}
