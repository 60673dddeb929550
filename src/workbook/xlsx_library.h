#pragma once

#include <xlsxwriter.h>

#include "common/result.h"

namespace orvel {

// The libxlsxwriter functions the workbook calls.
#define ORVEL_XLSX_FUNCTIONS(F)                                                               \
    F(workbook_new_opt)                                                                       \
    F(workbook_add_format)                                                                    \
    F(workbook_add_worksheet)                                                                 \
    F(workbook_add_chart) F(workbook_close) F(workbook_set_properties) F(lxw_workbook_free)   \
        F(lxw_strerror) F(format_set_bold) F(format_set_num_format) F(worksheet_write_string) \
            F(worksheet_write_number) F(worksheet_freeze_panes) F(worksheet_autofilter)       \
                F(worksheet_set_column) F(worksheet_insert_chart_opt) F(chart_add_series)     \
                    F(chart_series_set_categories) F(chart_series_set_values)                 \
                        F(chart_series_set_name_range) F(chart_title_set_name)                \
                            F(chart_legend_set_position)

// libxlsxwriter, loaded when the first workbook is written rather than linked: it brings
// OpenSSL's libcrypto, and the two would add some 4 ms to every start of the program, a workbook
// or not. Each member is the function of its name.
struct XlsxLibrary {
#define ORVEL_XLSX_MEMBER(name) decltype(&::name) name = nullptr;
    ORVEL_XLSX_FUNCTIONS(ORVEL_XLSX_MEMBER)
#undef ORVEL_XLSX_MEMBER
};

// The library, loaded at the first call; an Error says why it cannot be, the loader's reason
// included.
Result<const XlsxLibrary*> LoadXlsxLibrary();

// The library once LoadXlsxLibrary has succeeded.
const XlsxLibrary& Xlsx();

}  // namespace orvel
