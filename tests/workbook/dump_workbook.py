#!/usr/bin/python3
"""Prints a workbook as JSON for the tests, as a spreadsheet program reads it (openpyxl)."""
import json
import sys

import openpyxl


def ref(data):
    """The cells a chart's series text, categories or values point at."""
    if data is None:
        return None
    for kind in ("numRef", "strRef"):
        found = getattr(data, kind, None)
        if found is not None:
            return found.f
    return None


def cached(data):
    """The chart's own copy of those cells, as texts; None for numbers kept as a category's
    numbers (a category range of texts written as numbers)."""
    if data is None:
        return None
    if getattr(data, "strRef", None) is not None:
        cache = data.strRef.strCache
        return [p.v for p in cache.pt] if cache is not None else []
    cache = data.numRef.numCache
    return ["%d" % float(p.v) for p in cache.pt] if cache is not None else []


def charts(ws):
    found = []
    for chart in ws._charts:
        anchor = chart.anchor._from
        found.append({
            "type": chart.tagname,
            "direction": getattr(chart, "barDir", None),
            "grouping": getattr(chart, "grouping", None),
            "at": openpyxl.utils.get_column_letter(anchor.col + 1) + str(anchor.row + 1),
            "series": [{"name": ref(s.tx), "categories": ref(s.cat), "values": ref(s.val),
                        "category_texts": s.cat.strRef is not None,
                        "cached_categories": cached(s.cat), "cached_values": cached(s.val)}
                       for s in chart.series],
        })
    return found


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
        "total_bold": ws.max_row > 1 and all(cell.font.b for cell in ws[ws.max_row]
                                             if cell.value is not None),
        "charts": charts(ws),
    })
json.dump({"title": book.properties.title,
           "created": book.properties.created.isoformat() if book.properties.created else None,
           "sheets": sheets}, sys.stdout, ensure_ascii=False)
