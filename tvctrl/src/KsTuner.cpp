#include "KsTuner.h"

int32_t CKsTuner::GetCaps() { return 0; }
int32_t CKsTuner::GetMode() { return 0; }
bool CKsTuner::GetModeCaps(int32_t, CKsTunerModeCaps*) { return false; }
int32_t CKsTuner::GetStatus() { return 0; }
bool CKsTuner::SetMode(int32_t) { return false; }
bool CKsTuner::SetStandard(int32_t) { return false; }
bool CKsTuner::SetFrequency(int32_t, int32_t, int32_t) { return false; }
