#pragma once
// The contract tables under their older include name; everything lives in
// contract_tables.h.

#include "services/agent/contract_tables.h"
