"""Reads vorlen's three report formats into one shape, so tests can compare
them number for number.

A report reads as a dict:
  title     "Squish log report for <first> through <last>"
  sections  a list, in the order of the report, of dicts:
    title   the section's title ("Area traffic" for the untitled first one)
    rows    a list of {"name", "counts": [int...], "shares": [str...] or None}
    counted the number of the totals line, or None without one
    totals  the totals of the totals line [int...], or None without one
    tags    the areas without traffic (that section only), else None
    chart   the page's chart of a time table: its columns' titles, in order
  summary   the HTML page's summary {label: int}, else None
  box       the HTML page's problems box {"lines": int, "rows": [...]},
            else None

The page has more: its title carries the years (page_title holds it, and
title the text's form is compared with by same_title); each section has
its id ("id") and, where --top cut it, the rows left out ("more"); "toc" is
the table of contents as (link, text) pairs; a time table's "chart" is its
bars' hover texts, in order, and "y_labels" and "x_labels" the texts of its
axes.

The rows of "Problems" are named "first|last|tool|message" with the count
as their one count; those of "Insecure packets" by their node.

The tables of traffic over time ("Traffic by ...") read as sections whose
rows are the time's label and its five counts (undated first), with the
totals of their Total row; JSON has no totals row, so its totals are the
sums of its rows.
"""

import html.parser
import json
import re
import shutil
import subprocess

AREA_TRAFFIC = "Area traffic"
PROBLEMS = "Problems"
INSECURE = "Insecure packets"
TIME_TITLES = {"month": "Traffic by month", "day": "Traffic by day",
               "hour": "Traffic by hour of day, all days added"}
TIME_COUNTS = ["tossed", "scanned", "dupes", "bytes", "messages"]


def is_time(title):
    return title.startswith("Traffic by ")


def section(title, rows=None, counted=None, totals=None, tags=None):
    return {"title": title, "rows": rows if rows is not None else [],
            "counted": counted, "totals": totals, "tags": tags}


def idle_title(m):
    if m == 1:
        return "The following area had no traffic"
    return "The following %d areas had no traffic" % m


# ---------------------------------------------------------------------------
# The 80-column text

_ROW = re.compile(r"^(?P<name>.*?) *--- (?P<values>.*)$")
_TOTALS = re.compile(r"^Total of +(\d+) (?:areas|nodes): (.*)$")
_PROBLEM_ROW = re.compile(r"^  +(\d+)  (.{15})  (.{15})  (.{4})  (.*)$")
_PROBLEM_TOTALS = re.compile(r"^Total of (\d+) problem lines$")
_INSECURE_ROW = re.compile(r"^  (.+?) +(\d+)$")
_INSECURE_TOTALS = re.compile(r"^Total of +(\d+) nodes: +(\d+) packets$")


def problem_name(first, last, tool, message):
    return "%s|%s|%s|%s" % (first, last, tool, message)


def _problems_text(title, body):
    """The problems and insecure packets sections of the text."""
    current = section(title)
    row_re, totals_re = ((_PROBLEM_ROW, _PROBLEM_TOTALS) if title == PROBLEMS
                         else (_INSECURE_ROW, _INSECURE_TOTALS))
    for line in body[2:]:  # after the column header and its empty line
        if not line:
            continue
        totals = totals_re.match(line)
        if totals:
            if title == PROBLEMS:
                current["totals"] = [int(totals.group(1))]
            else:
                current["counted"] = int(totals.group(1))
                current["totals"] = [int(totals.group(2))]
            continue
        row = row_re.match(line)
        if not row:
            raise ValueError("unexpected line %r in %s" % (line, title))
        if title == PROBLEMS:
            name = problem_name(row.group(2), row.group(3),
                                row.group(4).rstrip(" "), row.group(5))
            count = row.group(1)
        else:
            name, count = row.group(1), row.group(2)
        current["rows"].append({"name": name, "counts": [int(count)],
                                "shares": None})
    return current


_TIME_ROW = re.compile(r"^  (\S+) +(-?\d+) +(-?\d+) +(-?\d+) +(-?\d+) +(-?\d+)$")
# A stretch of days without traffic, in text; its name in every format is
# the words of the page's row, and its counts are none.
_QUIET_ROW = re.compile(r"^  (\S+) +to (\S+), (\d+) days without traffic$")


def quiet_row(first, last, days):
    return {"name": "%s to %s, %d days without traffic" % (first, last, days),
            "counts": [0] * 5, "shares": None}


def _values(text):
    """The counts and shares of a row's or totals line's columns."""
    counts, shares = [], []
    for token in text.split():
        if token.endswith("%"):
            shares.append(token[:-1])
        elif re.fullmatch(r"-?\d+", token):
            counts.append(int(token))
        elif token not in ("-", "bytes", "messages"):
            raise ValueError("unexpected column %r in %r" % (token, text))
    return counts, shares


def parse_text(text):
    lines = text.split("\n")
    # A title is a line followed by its underline of dashes.
    titles = [i for i in range(len(lines) - 1)
              if lines[i + 1].strip() and set(lines[i + 1].strip()) == {"-"}
              and len(lines[i + 1]) == len(lines[i])]
    if not titles or titles[0] != 1:
        raise ValueError("no report title at the top")
    report = {"title": lines[1].strip(), "sections": [], "summary": None}
    bounds = titles[1:] + [len(lines)]
    # The untitled area traffic section comes right after the report title.
    blocks = [(AREA_TRAFFIC, titles[0] + 2, bounds[0])]
    for k, start in enumerate(titles[1:]):
        blocks.append((lines[start].strip(), start + 2, bounds[k + 1]))
    for title, start, end in blocks:
        body = lines[start:end]
        if title.startswith("The following "):
            cells = "".join("".join(line.split()) for line in body)
            report["sections"].append(section(title, tags=cells))
            continue
        if title in (PROBLEMS, INSECURE):
            report["sections"].append(_problems_text(title, body))
            continue
        current = section(title)
        if is_time(title):
            for line in body:
                quiet = _QUIET_ROW.match(line)
                if quiet:
                    current["rows"].append(quiet_row(quiet.group(1),
                                                     quiet.group(2),
                                                     int(quiet.group(3))))
                    continue
                row = _TIME_ROW.match(line)
                if not row:
                    continue
                counts = [int(v) for v in row.groups()[1:]]
                if row.group(1) == "Total":
                    current["totals"] = counts
                else:
                    current["rows"].append({"name": row.group(1),
                                            "counts": counts, "shares": None})
            report["sections"].append(current)
            continue
        for line in body:
            totals = _TOTALS.match(line)
            if totals:
                current["counted"] = int(totals.group(1))
                current["totals"], _ = _values(totals.group(2))
                continue
            row = _ROW.match(line)
            if row and line.strip():
                counts, shares = _values(row.group("values"))
                current["rows"].append({"name": row.group("name"),
                                        "counts": counts, "shares": shares})
        report["sections"].append(current)
    return report


# ---------------------------------------------------------------------------
# JSON

def _json_rows(rows, name_key):
    return [{"name": row[name_key],
             "counts": [v for k, v in row.items() if k != name_key],
             "shares": None} for row in rows]


def _json_section(title, obj, name_key, counted_key, total_keys):
    return section(title, _json_rows(obj["rows"], name_key),
                   obj[counted_key] if counted_key else None,
                   [obj[k] for k in total_keys] if counted_key else None)


MEMBERS = ["vorlen", "format", "period", "areas", "sqprv", "outbound",
           "inbound", "dupes", "idle_areas", "tick", "nef", "timeline",
           "problems"]


def _json_time(doc, s):
    timeline = doc["timeline"]
    if timeline is None:
        return
    if list(timeline) != ["month", "day", "hour", "undated"]:
        raise ValueError("timeline members %s" % list(timeline))
    undated = timeline["undated"]
    for key in ("month", "day", "hour"):
        table = timeline[key]
        if table is None:
            continue
        rows = []
        if undated is not None:
            rows.append({"name": "undated",
                         "counts": [undated[k] for k in TIME_COUNTS],
                         "shares": None})
        for row in table["rows"]:
            if key != "hour" and list(row) == ["first", "last",
                                               "days_without_traffic"]:
                rows.append(quiet_row(row["first"], row["last"],
                                      row["days_without_traffic"]))
                continue
            if list(row) != [key] + TIME_COUNTS:
                raise ValueError("%s row members %s" % (key, list(row)))
            name = "%02d:00" % row[key] if key == "hour" else row[key]
            rows.append({"name": name,
                         "counts": [row[k] for k in TIME_COUNTS],
                         "shares": None})
        totals = [sum(r["counts"][k] for r in rows) for k in range(5)]
        s.append(section(TIME_TITLES[key], rows, None, totals))


def parse_json(text):
    doc = json.loads(text, object_pairs_hook=dict)
    if list(doc) != MEMBERS:
        raise ValueError("members %s, expected %s" % (list(doc), MEMBERS))
    period = doc["period"]
    report = {"title": "Squish log report for %s through %s"
                       % (period["first"], period["last"]),
              "sections": [], "summary": None, "json": doc}
    s = report["sections"]
    s.append(_json_section(AREA_TRAFFIC, doc["areas"], "tag", "known",
                           ["tossed", "scanned"]))
    if doc["sqprv"] is not None:
        s.append(section("SqPrv report", _json_rows(doc["sqprv"], "tag")))
    s.append(_json_section("Outbound packets (uncompressed)", doc["outbound"],
                           "node", "nodes", ["bytes"]))
    s.append(_json_section("Inbound messages", doc["inbound"], "node", "nodes",
                           ["messages"]))
    if doc["dupes"] is not None:
        s.append(_json_section("Dupes", doc["dupes"], "tag", None, []))
    if doc["idle_areas"]:
        s.append(section(idle_title(len(doc["idle_areas"])),
                         tags="".join(doc["idle_areas"])))
    if doc["tick"] is not None:
        s.append(_json_section("Tick log report", doc["tick"]["areas"], "area",
                               "areas", ["tossed", "scanned"]))
        s.append(_json_section("Outbound files", doc["tick"]["nodes"], "node",
                               "nodes", ["files"]))
    if doc["nef"] is not None:
        s.append(_json_section("NEF inbound report", doc["nef"]["inbound"],
                               "area", "areas", ["files", "bytes"]))
        s.append(_json_section("NEF outbound report", doc["nef"]["outbound"],
                               "node", "nodes", ["files", "bytes"]))
    _json_time(doc, s)
    problems = doc["problems"]
    if problems is not None:
        s.append(section(PROBLEMS, [
            {"name": problem_name(r["first"], r["last"], r["tool"],
                                  r["message"]),
             "counts": [r["count"]], "shares": None}
            for r in problems["rows"]], None, [problems["lines"]]))
        nodes = problems["insecure"]["rows"]
        if nodes:
            others = 1 if nodes[-1]["node"] == "(other nodes)" else 0
            s.append(section(INSECURE, [
                {"name": r["node"], "counts": [r["packets"]], "shares": None}
                for r in nodes], len(nodes) - others,
                [problems["insecure"]["packets"]]))
    return report


# ---------------------------------------------------------------------------
# HTML (the page as written, or the DOM a browser dumps)

class _PageReader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.report = {"title": None, "sections": [], "summary": {},
                       "box": None, "toc": [], "page_title": None}
        self.stack = []       # open elements (tag, attrs)
        self.text = None      # text being collected, or None
        self.row = None       # cells of the row being read
        self.in_foot = False
        self.bars = []        # bar widths, one per row that has a bar
        self.label = None
        self.svg = None       # the class of the chart's svg being read
        self.in_bar = False   # in a bar of a chart
        self.chart_text = None  # where the chart's text being read goes
        self.in_nav = False
        self.link = None      # the table of contents' link being read
        self.section_id = None
        self.in_more = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.stack.append(tag)
        if self.in_nav:
            if tag == "a":
                self.link = attrs.get("href")
                self.text = ""
            return
        if tag == "nav":
            self.in_nav = True
            return
        if tag == "section":
            self.section_id = attrs.get("id")
        if tag == "p" and attrs.get("class") == "more":
            self.in_more = True
            self.text = ""
        if tag in ("h1", "h2", "td", "th", "li", "span", "strong"):
            self.text = ""
        if tag == "tr":
            self.row = []
        if tag == "tfoot":
            self.in_foot = True
        if tag == "section" and attrs.get("class") == "problems":
            self.report["box"] = {"lines": None, "rows": []}
        if tag == "svg":
            self.svg = attrs.get("class")
            current = self.report["sections"][-1]
            if self.svg == "y":
                current["chart"] = []
                current["y_labels"] = []
                current["x_labels"] = []
        if tag == "g" and (attrs.get("class") or "").startswith("b "):
            self.in_bar = True
        if tag == "text":
            current = self.report["sections"][-1]
            self.chart_text = (current["chart"] if self.in_bar else
                               current["y_labels"] if self.svg == "y" else
                               current["x_labels"])
            self.text = ""
        if tag == "div" and "style" in attrs and self.row is not None:
            width = re.fullmatch(r"width:(-?[\d.]+)%", attrs["style"])
            if not width:
                raise ValueError("unexpected bar %r" % attrs["style"])
            self.row.append(("bar", width.group(1)))

    def handle_endtag(self, tag):
        while self.stack and self.stack.pop() != tag:
            pass
        sections = self.report["sections"]
        text = self.text
        if self.in_nav:
            if tag == "a":
                self.report["toc"].append((self.link, text))
                self.text = None
            elif tag == "nav":
                self.in_nav = False
            return
        if tag == "h1":
            self.report["title"] = text
            self.report["page_title"] = text
        elif tag == "h2":
            sections.append(section(text))
            sections[-1]["id"] = self.section_id
            sections[-1]["more"] = None
        elif tag == "p" and self.in_more:
            more = re.fullmatch(r"([\d,]+) more, left out by --top=\d+", text)
            if not more:
                raise ValueError("unexpected note %r" % text)
            sections[-1]["more"] = int(more.group(1).replace(",", ""))
            self.in_more = False
        elif tag == "li":
            current = sections[-1]
            current["tags"] = (current["tags"] or "") + text
        elif tag == "span" and self.row is None:
            self.label = text
        elif tag == "strong" and self.row is None:
            if sections and sections[-1] is self._box_section():
                self.report["box"]["lines"] = int(text.replace(",", ""))
            else:
                self.report["summary"][self.label] = int(text.replace(",", ""))
        elif tag in ("td", "th") and self.row is not None:
            self.row.append(("cell", text))
        elif tag == "tr" and self.row is not None:
            self._row_done(sections[-1])
            self.row = None
        elif tag == "tfoot":
            self.in_foot = False
        elif tag == "text" and self.chart_text is not None:
            self.chart_text.append(text)
            self.chart_text = None
            self.text = None
        elif tag == "g":
            self.in_bar = False
        elif tag == "svg":
            self.svg = None
        if tag in ("h1", "h2", "td", "th", "li", "span", "strong"):
            self.text = None

    def _box_section(self):
        """The section of the problems box, while it is the only one."""
        sections = self.report["sections"]
        if self.report["box"] is not None and len(sections) == 1:
            return sections[0]
        return None

    def _row_done(self, current):
        cells = [v for kind, v in self.row if kind == "cell"]
        bars = [v for kind, v in self.row if kind == "bar"]
        if self.stack and self.stack[-1] == "thead":
            return
        if current is self._box_section():
            count, tool, message = cells
            self.report["box"]["rows"].append(
                (int(count.replace(",", "")), tool, message))
            return
        if current["title"] == PROBLEMS:
            if self.in_foot:
                total = re.fullmatch(r"Total of ([\d,]+) problem lines",
                                     cells[0])
                if not total:
                    raise ValueError("unexpected totals row %r" % cells)
                current["totals"] = [int(total.group(1).replace(",", ""))]
                return
            count, first, last, tool, message = cells
            current["rows"].append({"name": problem_name(first, last, tool,
                                                         message),
                                    "counts": [int(count.replace(",", ""))],
                                    "shares": None})
            return
        if current["title"] == INSECURE and not self.in_foot:
            current["rows"].append({"name": cells[0],
                                    "counts": [int(cells[1].replace(",", ""))],
                                    "shares": None})
            return
        # Counts are written with thousands separators on the page.
        cells = [cells[0]] + [c.replace(",", "") for c in cells[1:]]
        if is_time(current["title"]):
            counts = [int(c) for c in cells[1:]]
            if self.in_foot:
                if cells[0] != "Total":
                    raise ValueError("unexpected totals row %r" % cells)
                current["totals"] = counts
            else:
                current["rows"].append({"name": cells[0], "counts": counts,
                                        "shares": None})
            return
        if self.in_foot:
            counted = re.fullmatch(r"Total of ([\d,]+) (?:areas|nodes)",
                                   cells[0])
            if not counted:
                raise ValueError("unexpected totals row %r" % cells)
            current["counted"] = int(counted.group(1).replace(",", ""))
            current["totals"] = [int(c) for c in cells[1:] if c]
            return
        counts, shares = _values(" ".join(cells[1:]))
        current["rows"].append({"name": cells[0], "counts": counts,
                                "shares": shares, "bars": bars})

    def handle_data(self, data):
        if self.text is not None:
            self.text += data


def parse_html(text):
    reader = _PageReader()
    reader.feed(text)
    reader.close()
    report = reader.report
    report["section_ids"] = [s.get("id") for s in report["sections"]]
    # The problems box comes first, when there is one.
    if report["box"] is not None:
        if not report["sections"] or report["sections"][0]["title"] != PROBLEMS:
            raise ValueError("the problems box has no title")
        report["sections"].pop(0)
    # The page's first section is its summary, which the text has not.
    if not report["sections"] or report["sections"][0]["title"] != "Summary":
        raise ValueError("no summary at the top of the page")
    report["sections"].pop(0)
    for s in report["sections"]:
        if s["title"].startswith("The following ") and s["tags"] is None:
            s["tags"] = ""
    return report


# ---------------------------------------------------------------------------
# Comparing

def same_problem_message(text, other):
    """Whether a message of the text's problems table shows `other`: the
    text cuts a message that does not fit its row to end in "..."."""
    if text == other:
        return True
    return (text.endswith("...") and len(other) > len(text)
            and other.startswith(text[:-3]))


_STAMP = r"(\d\d) (\w{3}) (\d\d:\d\d):\d\d"
_PAGE_DATE = r"(\d{1,2}) (\w{3}) (\d{4,}) (\d\d:\d\d)"


def page_dates(text_title, page_title):
    """The years of the page's title when it shows the text's two dates
    with their years (day, month and minute as in the text), else None.
    Both dates empty: the page says "no dated line"."""
    if text_title == "Squish log report for  through ":
        return [] if page_title == "Squish log report: no dated line" else None
    stamps = re.fullmatch("Squish log report for %s through %s"
                          % (_STAMP, _STAMP), text_title)
    dates = re.fullmatch("Squish log report for %s \u2013 %s"
                         % (_PAGE_DATE, _PAGE_DATE), page_title)
    if not stamps or not dates:
        return None
    s, d = stamps.groups(), dates.groups()
    for k in range(2):
        if (int(s[3 * k]), s[3 * k + 1], s[3 * k + 2]) != \
                (int(d[4 * k]), d[4 * k + 1], d[4 * k + 3]):
            return None
    return [int(d[2]), int(d[6])]


def same_title(text_title, other, is_page):
    if not is_page:
        return text_title == other
    return page_dates(text_title, other) is not None


def page_view(text, top):
    """The text report as the page shows it with --top=`top`: the SqPrv
    rows cut too, and of the dupes the `top` areas of most dupes (equal
    counts in the text's order)."""
    view = {**text, "sections": []}
    for s in text["sections"]:
        if top and s["title"] == "SqPrv report":
            s = {**s, "rows": s["rows"][:top]}
        if top and s["title"] == "Dupes" and len(s["rows"]) > top:
            ranked = sorted(s["rows"], key=lambda r: -r["counts"][0])
            s = {**s, "rows": ranked[:top]}
        view["sections"].append(s)
    return view


def _same_name(where, a, b):
    if where != PROBLEMS:
        return a == b
    # The message is last, and "|" may stand in it: split after the tool.
    fa, fb = a.split("|", 3), b.split("|", 3)
    if len(fa) < 4 or len(fb) < 4:
        return a == b
    return fa[:3] == fb[:3] and same_problem_message(fa[3], fb[3])


def differences(a, b, a_name, b_name):
    """The ways report `b` differs from report `a`, as lines of text.

    Shares are compared where both have them; the NETMAIL row of the area
    traffic section shows its tossed messages only in the text and the
    page, so only its first count is compared there; a problem message the
    text cut matches the whole one.
    """
    out = []
    if not same_title(a["title"], b["title"], b.get("page_title") is not None):
        out.append("title: %r in %s, %r in %s"
                   % (a["title"], a_name, b["title"], b_name))
    ta = [s["title"] for s in a["sections"]]
    tb = [s["title"] for s in b["sections"]]
    if ta != tb:
        return out + ["sections: %s in %s, %s in %s" % (ta, a_name, tb, b_name)]
    for sa, sb in zip(a["sections"], b["sections"]):
        where = sa["title"]
        for key in ("counted", "totals", "tags"):
            if sa[key] != sb[key]:
                out.append("%s: %s %r in %s, %r in %s"
                           % (where, key, sa[key], a_name, sb[key], b_name))
        if len(sa["rows"]) != len(sb["rows"]):
            out.append("%s: %d rows in %s, %d in %s"
                       % (where, len(sa["rows"]), a_name, len(sb["rows"]),
                          b_name))
            continue
        for k, (ra, rb) in enumerate(zip(sa["rows"], sb["rows"])):
            ca, cb = ra["counts"], rb["counts"]
            if where == AREA_TRAFFIC and "NETMAIL" == ra["name"]:
                ca, cb = ca[:1], cb[:1]
            same = _same_name(where, ra["name"], rb["name"]) and ca == cb
            if ra["shares"] is not None and rb["shares"] is not None:
                same = same and ra["shares"] == rb["shares"]
            if not same:
                out.append("%s row %d: %r in %s, %r in %s"
                           % (where, k + 1, ra, a_name, rb, b_name))
    return out


def page_problems(text, page):
    """The ways the page's summary and bars disagree with the text report,
    and sections that are not linked from the table of contents."""
    out = []
    ids = page["section_ids"]
    if None in ids or len(set(ids)) != len(ids) or \
            [link for link, _ in page["toc"]] != ["#%s" % i for i in ids]:
        out.append("section ids %r, table of contents %r"
                   % (ids, page["toc"]))
    by_title = {s["title"]: s for s in text["sections"]}
    areas = by_title[AREA_TRAFFIC]
    m = 0
    for s in text["sections"]:
        if s["title"] == idle_title(1):
            m = 1
        elif s["title"].startswith("The following "):
            m = int(s["title"].split()[2])
    dupes = by_title.get("Dupes")
    expected = {
        "Messages tossed": areas["totals"][0],
        "Messages scanned": areas["totals"][1],
        "Dupes": sum(r["counts"][0] for r in dupes["rows"]) if dupes else 0,
        "Outbound bytes":
            by_title["Outbound packets (uncompressed)"]["totals"][0],
        "Active areas": areas["counted"] - m,
        "Idle areas": m,
    }
    if page["summary"] != expected:
        out.append("summary %r, expected %r" % (page["summary"], expected))
    for s in page["sections"]:
        if s["title"] in (PROBLEMS, INSECURE):
            continue
        if is_time(s["title"]):
            out += chart_problems(s)
            continue
        if s["title"] == "SqPrv report":
            if any(row.get("bars") for row in s["rows"]):
                out.append("a SqPrv row with a bar")
            continue
        # Bars are drawn to the scale of the largest share of the table.
        largest = max([min(max(float(row["shares"][0]), 0.0), 100.0)
                       for row in s["rows"]] or [0.0])
        # The shares read are rounded to two decimals, the bar's width is
        # not: it may differ by that rounding, scaled.
        slack = 0.006 + (0.0101 * 100.0 / largest if largest > 0 else 0.0)
        for row in s["rows"]:
            bars = row.get("bars", [])
            share = min(max(float(row["shares"][0]), 0.0), 100.0)
            width = share / largest * 100.0 if largest > 0 else 0.0
            if len(bars) != 1 or abs(float(bars[0]) - width) > slack:
                out.append("%s row %r: bar %r for the share %s of the "
                           "largest %s" % (s["title"], row["name"], bars,
                                           row["shares"][0], largest))
    return out


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
          "Oct", "Nov", "Dec"]
# More days than this go seven to a bar.
MOST_DAYS = 183


def _day_text(iso):
    year, month, day = (int(v) for v in iso.split("-"))
    return "%d %s %d" % (day, MONTHS[month - 1], year)


def chart_columns(s):
    """What the chart of time table `s` should show: (when, tossed,
    scanned) for each of its bars, the undated counts left out; days seven
    to a bar when there are more than MOST_DAYS; a stretch without traffic
    a bar of its own, its words on hover."""
    rows = [r for r in s["rows"] if r["name"] != "undated"]
    title = s["title"]
    quiet = [r["shares"] is None and r["name"].endswith("without traffic")
             for r in rows]
    per = 7 if title == TIME_TITLES["day"] and len(rows) > MOST_DAYS else 1
    columns = []
    i = 0
    while i < len(rows):
        r = rows[i]
        if quiet[i]:
            columns.append((r["name"], 0, 0))
            i += 1
            continue
        if title == TIME_TITLES["day"]:
            k = i
            tossed = scanned = 0
            while k < min(i + per, len(rows)) and not quiet[k]:
                tossed += rows[k]["counts"][0]
                scanned += rows[k]["counts"][1]
                k += 1
            when = _day_text(r["name"])
            columns.append(("week of " + when if per == 7 else when,
                            tossed, scanned))
            i = k
            continue
        if title == TIME_TITLES["month"]:
            year, month = r["name"].split("-")
            when = "%s %s" % (MONTHS[int(month) - 1], year)
        else:
            hour = r["name"][:2]
            when = "%s:00\u2013%s:59" % (hour, hour)
        columns.append((when, r["counts"][0], r["counts"][1]))
        i += 1
    return columns


def chart_problems(s):
    """A time table's chart: a tossed and a scanned bar for every column
    (chart_columns), in order, each with the time and its count as its
    hover text; a y axis of 3 to 5 gridlines of round numbers, the top one
    at or above the largest count; x labels."""
    chart = s.get("chart")
    if chart is None:
        return ["%s: no chart" % s["title"]]
    expected = []
    for when, tossed, scanned in chart_columns(s):
        expected.append("%s: %s tossed" % (when, "{:,}".format(tossed)))
        expected.append("%s: %s scanned" % (when, "{:,}".format(scanned)))
    out = []
    if chart != expected:
        out.append("%s: chart bars %r, expected %r"
                   % (s["title"], chart[:6], expected[:6]))
    ys = [int(v.replace(",", "")) for v in s["y_labels"]]
    largest = max([max(t, c) for _, t, c in chart_columns(s)] or [0])
    step = ys[1] - ys[0] if len(ys) > 1 else 0
    if not 4 <= len(ys) <= 6 or ys[0] != 0 or step <= 0 or \
            ys != [step * k for k in range(len(ys))] or ys[-1] < largest or \
            str(step).rstrip("0") not in ("1", "2", "25", "5") or \
            (len(ys) > 4 and ys[-2] >= largest):
        out.append("%s: y axis %r for the largest count %d"
                   % (s["title"], s["y_labels"], largest))
    if len(s["x_labels"]) < 2:
        out.append("%s: x labels %r" % (s["title"], s["x_labels"]))
    return out


def markup_problems(page):
    """HTML Tidy's warnings and errors about the page (an HTML5 checker),
    or None when tidy is not installed."""
    tidy = shutil.which("tidy")
    if tidy is None:
        return None
    done = subprocess.run([tidy, "-q", "-e", "-utf8"], input=page.encode(),
                          capture_output=True, check=False)
    report = done.stderr.decode(errors="replace").strip()
    return [line for line in report.splitlines() if line] or (
        [] if done.returncode == 0 else ["tidy status %d" % done.returncode])
