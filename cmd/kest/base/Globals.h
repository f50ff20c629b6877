#pragma once

class FailoverMgr;
class FOChkpt;
class FOCmdSync;
class FOConfig;
class FOHASram;
class FOI2Net;
class KESTConfig;

// The daemon's singletons. The start-up sets each once, in this order, before it registers a service or
// starts a thread; none is ever deleted.
inline KESTConfig* pKESTCfg = nullptr;
inline FailoverMgr* pFMgr = nullptr;
inline FOConfig* pFOConfig = nullptr;
inline FOChkpt* pChkpt = nullptr;
inline FOCmdSync* pCmdSync = nullptr;
inline FOI2Net* pI2Net = nullptr;
inline FOHASram* pHASram = nullptr;
