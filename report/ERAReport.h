#pragma once

// The report's public face: money text (Money.h), the report's rows
// (Rows.h) and the CSV document (Csv.h). Everything outside report/ includes
// this one header; README.md maps the files behind it.

#include "report/Csv.h"
#include "report/Money.h"
#include "report/Rows.h"
