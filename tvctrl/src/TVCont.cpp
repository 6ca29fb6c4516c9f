#include "TVCont.h"

CTVCont::CTVCont() {}
CTVCont::~CTVCont() {}
void CTVCont::ResetGraphMembers() {}
