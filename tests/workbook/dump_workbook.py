#!/usr/bin/python3
"""Prints a workbook as JSON for the tests, as a spreadsheet program reads it (openpyxl)."""
import json
import sys

import openpyxl

book = openpyxl.load_workbook(sys.argv[1])
sheets = []
for ws in book.worksheets:
    rows = [[cell.value for cell in row] for row in ws.iter_rows()]
    types = sorted({cell.data_type for row in ws.iter_rows() for cell in row if cell.value is not None})
    sheets.append({
        "name": ws.title,
        "rows": rows,
        "columns": ws.max_column,
        "types": types,
        "header_bold": all(cell.font.b for cell in ws[1] if cell.value is not None),
        "body_bold": any(cell.font.b for row in ws.iter_rows(min_row=2) for cell in row),
        "freeze": ws.freeze_panes,
        "filter": ws.auto_filter.ref,
        "widths": [ws.column_dimensions[openpyxl.utils.get_column_letter(c)].width
                   for c in range(1, ws.max_column + 1)],
    })
json.dump({"title": book.properties.title,
           "created": book.properties.created.isoformat() if book.properties.created else None,
           "sheets": sheets}, sys.stdout, ensure_ascii=False)
