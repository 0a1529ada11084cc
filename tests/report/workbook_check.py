#!/usr/bin/python3
"""Reads the report workbook back with independent readers and compares every
cell with the CSV of the same input.

    workbook_check.py openpyxl --report BIN --pair BIN [--locales DIR] [--sample FILE]
    workbook_check.py libreoffice --report BIN [--sample FILE]

openpyxl: the workbook of `quillfen-report --xlsx` against its CSV, full and
redacted; then `workbook-pair` with a few rows per sheet, under a decimal-comma
locale when one is given, for the split onto further sheets.

libreoffice: the workbook converted to CSV by LibreOffice headless; every
identifier must come out as written. Without soffice it exits 77 (skipped)
on a developer's machine, and fails where CI is set in the environment: CI
installs LibreOffice (scripts/install-deps.sh) so that this check runs.
"""

import argparse
import csv
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal

SKIPPED = 77

HEADER = ["Record", "Transaction", "Claim", "Detail", "Status", "Patient", "Member ID", "Subscriber",
          "Policy or Subscriber ID", "Date", "Billed USD", "Paid USD", "Patient USD", "Adjustment USD",
          "Variance USD", "Reason", "Description"]
AMOUNT_COLUMNS = range(10, 15)
PAYMENT_HEADER = ["Payment", "Trace", "Payer", "Payment date", "BPR USD", "Claim payments USD",
                  "Provider adjustments USD", "Variance USD", "Status", "Claims", "Claims not balanced",
                  "Same payment as"]
DOT = " \u00b7 "
MIN_WIDTH, MAX_WIDTH = 6, 50

# The CSV's formula guard, written again from its rule: the trim set is tab,
# LF, VT, FF, CR, U+0085 and the Unicode space, line and paragraph separators.
TRIMMED = ("\t\n\x0b\x0c\r\x85\u2028\u2029 \u00a0\u1680\u202f\u205f\u3000" +
           "".join(chr(c) for c in range(0x2000, 0x200b)))
FORMULA_LEADS = "=+-@\uff1d\uff0b\uff0d\uff20"


def guarded(text):
    trimmed = text.strip(TRIMMED)
    if (trimmed and trimmed[0] in FORMULA_LEADS) or (text and text[0] in "\t\r\n"):
        return "'" + text
    return text


def unescaped(text):
    """A spreadsheet reads _xHHHH_ in a cell's text as one UTF-16 code unit."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def cents(text):
    return int(Decimal(text) * 100)


# ---------------------------------------------------------------------------
# Inputs: texts a spreadsheet likes to rewrite, carried through the parser.

ISA = ("ISA*00*          *00*          *ZZ*SENDER         *ZZ*RECEIVER       "
       "*240301*1200*^*00501*000000001*0*T*:")


def x12(transactions):
    segments = [ISA, "GS*HP*SENDER*RECEIVER*20240301*1200*1*X*005010X221A1"]
    for control, body in transactions:
        st = ["ST*835*" + control] + body
        segments += st + ["SE*%d*%s" % (len(st) + 1, control)]
    segments += ["GE*%d*1" % len(transactions), "IEA*1*000000001"]
    return "~\n".join(segments) + "~\n"


IDENTIFIERS = x12([
    ("0001", [
        "BPR*I*1234.56*C*ACH",
        "TRN*1*0012524965*1512345678",
        "DTM*405*20240301",
        'N1*PR*=HYPERLINK("http://example.invalid","pay")',
        "N1*PE*SAMPLE CLINIC*XX*1999999984",
        "LX*1",
        "CLP*00001234*1*1234567.89*1234.56*0*12*0000000655555555*11*1",
        "NM1*QC*1*MÜLLER*JOSÉ****MI*00001612",
        "NM1*IL*1*SUBSCRIBER*+ANNA****MI*-0012",
        "REF*IG*12345678901234567",
        "DTM*232*20240205",
        "CAS*CO*45*-12.34",
        "LQ*HE*@N130",
        "SVC*NU:0250*100.00*0**1",
        "CAS*PR*2*0.00",
        "SVC*HC:1E5:01*50*25**1",
        "LQ*HE*TRUE",
        "CLP*CTRL_x0041_*22*10*10**12*-12.34",
        "NM1*QC*1*LINE\nBREAK*TAB\tINSIDE****MI*0x1F",
        "NM1*IL*1*1+1*＝SUM****MI*1.50E+03",
        "PLB*1999999984*20241231*WO:_x0041_*10.00*L6:_x005F_*-5.00",
    ]),
    ("0002", [
        "BPR*I*999999999.99*C*ACH",
        'N1*PR*@PAYER\'S "PLAN", INC.',
        "CLP*PCN 2*1*999999999.99*999999999.99**12*CTRL\x01\x1f\x7fMID\ufffeEND\uffff\x00NUL",
        "NM1*QC*1*\U0001F600 EMOJI*ÅSA****MI* 007 ",
        "REF*IG*-12.34",
        "CAS*OA*23*0.01",
    ]),
])

# ISO-8859-1 on disk: intake decodes it, the workbook holds it as UTF-8.
LATIN1 = x12([
    ("0003", [
        "BPR*I*0*C*NON",
        "TRN*1*000777*1512345678",
        "N1*PR*CAFÉ ÉTÉ",
        "CLP*0099*4*0*0**12",
        "NM1*QC*1*NÚÑEZ*JOSÉ****MI*0000",
    ]),
])


def write_inputs(folder, sample):
    inputs = [os.path.join(folder, "identifiers.835"), os.path.join(folder, "latin1.835")]
    with open(inputs[0], "wb") as f:
        f.write(IDENTIFIERS.encode("utf-8"))
    with open(inputs[1], "wb") as f:
        f.write(LATIN1.encode("iso-8859-1"))
    if sample:
        inputs.append(sample)
    return inputs


def run(command, env=None, timeout=None):
    try:
        done = subprocess.run(command, capture_output=True, env=env, timeout=timeout)
    except subprocess.TimeoutExpired:
        sys.exit("%s took more than %d s" % (" ".join(command), timeout))
    if done.returncode != 0:
        sys.exit("%s exited %d: %s" % (" ".join(command), done.returncode, done.stderr.decode(errors="replace")))
    return done


# ---------------------------------------------------------------------------
# Reading both sides


def read_csv(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"\xef\xbb\xbf"):
        sys.exit(path + ": no byte order mark")
    return list(csv.reader(io.StringIO(data[3:].decode("utf-8"), newline=""), strict=True))


class Mismatches:
    def __init__(self, what):
        self.what = what
        self.found = []

    def check(self, ok, message):
        if not ok:
            self.found.append(message)

    def report(self):
        if not self.found:
            return True
        print("%s: %d mismatch(es)" % (self.what, len(self.found)))
        for line in self.found[:40]:
            print("  " + line)
        return False


def check_workbook(xlsx, csv_path, sheet_rows, what):
    import openpyxl  # Debian's python3-openpyxl

    m = Mismatches(what)
    expected = read_csv(csv_path)
    m.check(expected[0] == HEADER, "CSV header %r" % expected[0])
    expected = expected[1:]

    book = openpyxl.load_workbook(xlsx)  # not read-only: the styles and panes are needed
    data_rows = []
    report_sheets = [sheet for sheet in book.worksheets if sheet.title.startswith("Report")]
    for index, sheet in enumerate(report_sheets):
        name = "Report" if index == 0 else "Report %d" % (index + 1)
        m.check(sheet.title == name, "sheet %d is named %r, not %r" % (index + 1, sheet.title, name))
        rows = list(sheet.iter_rows())
        last = index == len(report_sheets) - 1
        m.check(len(rows) <= sheet_rows and (last or len(rows) == sheet_rows),
                "%s has %d rows with %d a sheet" % (name, len(rows), sheet_rows))
        m.check([c.value for c in rows[0]] == HEADER, "%s header %r" % (name, [c.value for c in rows[0]]))
        m.check(all(c.font.b for c in rows[0]), name + ": header not bold")
        m.check(sheet.freeze_panes == "A2", "%s frozen at %r" % (name, sheet.freeze_panes))
        m.check(sheet.auto_filter.ref == "A1:Q%d" % len(rows), "%s filter %r" % (name, sheet.auto_filter.ref))
        for column, header in enumerate(HEADER):
            letter = openpyxl.utils.get_column_letter(column + 1)
            width = sheet.column_dimensions[letter].width
            m.check(len(header) <= width <= MAX_WIDTH + 1 and width >= MIN_WIDTH,
                    "%s column %s width %r" % (name, header, width))
        data_rows += rows[1:]
    m.check(len(data_rows) == len(expected), "%d rows in the workbook, %d in the CSV" % (len(data_rows), len(expected)))

    for number, (cells, fields) in enumerate(zip(data_rows, expected), start=2):
        cells = list(cells) + [None] * (len(HEADER) - len(cells))
        for column, (cell, field) in enumerate(zip(cells, fields)):
            where = "row %d %s" % (number, HEADER[column])
            value = None if cell is None else cell.value
            if column in AMOUNT_COLUMNS:
                if field == "":
                    m.check(value is None, "%s: %r for an absent amount" % (where, value))
                    continue
                m.check(cell is not None and cell.data_type == "n" and isinstance(value, (int, float)),
                        "%s: %r is not a number cell" % (where, value))
                m.check(cell is not None and cell.number_format == "0.00",
                        "%s: format %r" % (where, cell.number_format if cell is not None else None))
                if isinstance(value, (int, float)):
                    # The double nearest the amount, rounded to the cent.
                    m.check(int((Decimal(value) * 100).to_integral_value()) == cents(field),
                            "%s: %r, the CSV has %s" % (where, value, field))
            else:
                m.check(value is None or (cell.data_type == "s" and isinstance(value, str)),
                        "%s: %r is not a string cell" % (where, value))
                text = "" if value is None else unescaped(value)
                m.check(guarded(text) == field, "%s: %r, the CSV has %r" % (where, text, field))
    return m.report()


def check_payments(xlsx, csv_path, summary_path, sheet_rows, redacted, what):
    """The sheets of payments against the CSV's payment and claim rows and the
    summary's findings, written by another path through the program."""
    import openpyxl

    m = Mismatches(what + ", payments")
    rows = read_csv(csv_path)[1:]
    payments = []  # [csv payment row, claim count]
    for row in rows:
        if row[0] == "Payment":
            payments.append([row, 0])
        elif row[0] == "Claim":
            payments[-1][1] += 1
    with open(summary_path, encoding="utf-8") as f:
        summary = f.read().splitlines()
    m.check(len(summary) == len(payments) + 1, "%d summary lines for %d payments" % (len(summary), len(payments)))

    book = openpyxl.load_workbook(xlsx)
    titles = [sheet.title for sheet in book.worksheets]
    sheets = [sheet for sheet in book.worksheets if sheet.title.startswith("Payments")]
    adjustments = [t for t in titles if t.startswith("Adjustments")]
    m.check(len(adjustments) >= 1 and titles[len(titles) - len(adjustments):] == adjustments and
            titles[len(titles) - len(adjustments) - len(sheets):len(titles) - len(adjustments)] == [s.title for s in sheets],
            "payments not just before the adjustments, last: %r" % titles)
    cells = []
    for index, sheet in enumerate(sheets):
        name = "Payments" if index == 0 else "Payments %d" % (index + 1)
        m.check(sheet.title == name, "sheet %r, not %r" % (sheet.title, name))
        sheet_rows_here = list(sheet.iter_rows())
        m.check(len(sheet_rows_here) <= sheet_rows, "%s has %d rows" % (name, len(sheet_rows_here)))
        m.check([c.value for c in sheet_rows_here[0]] == PAYMENT_HEADER, "%s header" % name)
        m.check(all(c.font.b for c in sheet_rows_here[0]), name + ": header not bold")
        m.check(sheet.freeze_panes == "A2", "%s frozen at %r" % (name, sheet.freeze_panes))
        m.check(sheet.auto_filter.ref == "A1:L%d" % len(sheet_rows_here), "%s filter %r" % (name, sheet.auto_filter.ref))
        cells += sheet_rows_here[1:]
    m.check(len(cells) == len(payments), "%d payment rows, %d payments" % (len(cells), len(payments)))

    for position, (row, ((csv_row, claims), line)) in enumerate(zip(cells, zip(payments, summary)), start=1):
        row = list(row) + [None] * (len(PAYMENT_HEADER) - len(row))
        value = [None if c is None else c.value for c in row]
        where = "payment %d" % position
        label = csv_row[1]
        trace = "" if redacted or label == "Payment %d" % position else label
        parts = line.split(DOT)
        expected_amounts = [cents(csv_row[11]), cents(parts[2].split("$")[1]), cents(csv_row[13]), cents(csv_row[14])]
        unbalanced = next((int(p.split()[0]) for p in parts[5:] if p.endswith("claim(s) do not balance")), 0)
        same = next((int(p.rsplit(" ", 1)[1]) for p in parts[5:] if p.startswith("same payment as Payment ")), None)
        m.check(value[0] == position and row[0].data_type == "n", "%s: position %r" % (where, value[0]))
        for column, field in ((1, trace), (2, csv_row[3]), (3, csv_row[9])):
            text = "" if value[column] is None else unescaped(value[column])
            m.check(guarded(text) == field, "%s %s: %r, expected %r" % (where, PAYMENT_HEADER[column], text, field))
        for column, expected in zip(range(4, 8), expected_amounts):
            cell = row[column]
            ok = cell is not None and cell.data_type == "n" and cell.number_format == "0.00"
            m.check(ok and int((Decimal(cell.value) * 100).to_integral_value()) == expected,
                    "%s %s: %r, expected %d cents" % (where, PAYMENT_HEADER[column], value[column], expected))
        m.check(value[8] == ("Balanced" if expected_amounts[3] == 0 else "Variance"), "%s status %r" % (where, value[8]))
        m.check(value[9] == claims, "%s claims %r, the CSV has %d" % (where, value[9], claims))
        m.check(value[10] == unbalanced, "%s claims not balanced %r, the summary has %d" % (where, value[10], unbalanced))
        m.check(value[11] == same, "%s same payment as %r, the summary has %r" % (where, value[11], same))
    return m.report()


def openpyxl_check(args):
    try:
        import openpyxl  # noqa: F401
    except ImportError:
        sys.exit("python3-openpyxl is missing: run scripts/install-deps.sh")
    ok = True
    with tempfile.TemporaryDirectory(prefix="quillfen-workbook-") as folder:
        inputs = write_inputs(folder, args.sample)
        for redacted in (False, True):
            flag = ["--redacted"] if redacted else []
            what = "quillfen-report --xlsx" + (" --redacted" if redacted else "")
            csv_path = os.path.join(folder, "report.csv")
            xlsx = os.path.join(folder, "report.xlsx")
            run([args.report] + flag + ["--output", csv_path] + inputs)
            run([args.report, "--xlsx"] + flag + ["--output", xlsx] + inputs)
            ok = check_workbook(xlsx, csv_path, 1048576, what) and ok
            summary_path = os.path.join(folder, "summary.txt")
            with open(summary_path, "wb") as f:
                # Exit 4: the inputs hold findings on purpose.
                done = subprocess.run([args.report, "--summary"] + flag + inputs, stdout=f, stderr=subprocess.DEVNULL)
            if done.returncode not in (0, 4):
                sys.exit("--summary exited %d" % done.returncode)
            ok = check_payments(xlsx, csv_path, summary_path, 1048576, redacted, what) and ok

            # The same again with five rows a sheet, under a decimal comma.
            env = dict(os.environ)
            if args.locales:
                env.update(LOCPATH=args.locales, LC_ALL="de_DE.UTF-8")
            pair_csv = os.path.join(folder, "pair.csv")
            pair_xlsx = os.path.join(folder, "pair.xlsx")
            run([args.pair] + flag + ["--sheet-rows", "5", pair_csv, pair_xlsx] + inputs, env=env)
            with open(pair_csv, "rb") as a, open(csv_path, "rb") as b:
                if a.read() != b.read():
                    print("workbook-pair's CSV differs from quillfen-report's")
                    ok = False
            ok = check_workbook(pair_xlsx, pair_csv, 5, "five rows a sheet" + (", redacted" if redacted else "")) and ok
            ok = check_payments(pair_xlsx, pair_csv, summary_path, 5, redacted, "five rows a sheet") and ok
        # Nothing but the reports is left in the folder: no scratch file, no temporary.
        left = sorted(os.listdir(folder))
        if left != ["identifiers.835", "latin1.835", "pair.csv", "pair.xlsx", "report.csv", "report.xlsx",
                    "summary.txt"]:
            print("left in the folder: %r" % left)
            ok = False
    return ok


# ---------------------------------------------------------------------------
# LibreOffice

# Export options: comma, double quote, UTF-8, from line 1, no formats, system
# language, quote all text, numbers as shown ("0.00"), every sheet to a file.
CSV_EXPORT = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,true,false,false,-1"


def libreoffice_check(args):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        if os.environ.get("CI"):
            print("LibreOffice (soffice) is not installed, and CI must run this check")
            return False
        print("LibreOffice (soffice) is not installed: skipped")
        return SKIPPED
    ok = True
    with tempfile.TemporaryDirectory(prefix="quillfen-libreoffice-") as folder:
        inputs = write_inputs(folder, args.sample)
        profile = os.path.join(folder, "profile")
        # LibreOffice keeps settings and caches under the home folder: here
        # the test's own, so the run leaves nothing behind.
        home = os.path.join(folder, "home")
        os.mkdir(home)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local"),
                   SAL_USE_VCLPLUGIN="svp")
        env.pop("DISPLAY", None)
        for redacted in (False, True):
            flag = ["--redacted"] if redacted else []
            csv_path = os.path.join(folder, "report.csv")
            xlsx = os.path.join(folder, "report.xlsx")
            out = os.path.join(folder, "converted")
            run([args.report] + flag + ["--output", csv_path] + inputs)
            run([args.report, "--xlsx"] + flag + ["--output", xlsx] + inputs)
            # Headless, with no display, no network and a profile of its own;
            # a first start sets the profile up, which takes the longest.
            run([soffice, "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                 "--nolockcheck", "--convert-to", CSV_EXPORT, "--outdir", out, xlsx], env=env, timeout=120)
            converted = sorted(os.listdir(out))
            m = Mismatches("LibreOffice" + (", redacted" if redacted else ""))
            m.check(converted == ["report-Adjustments.csv", "report-Payments.csv", "report-Report.csv"],
                    "converted files %r" % converted)
            if "report-Report.csv" in converted:
                with open(os.path.join(out, "report-Report.csv"), encoding="utf-8", newline="") as f:
                    theirs = list(csv.reader(f, strict=True))
                ours = read_csv(csv_path)
                m.check(len(theirs) == len(ours), "%d rows, the CSV has %d" % (len(theirs), len(ours)))
                for number, (cells, fields) in enumerate(zip(theirs, ours), start=1):
                    cells = cells + [""] * (len(HEADER) - len(cells))
                    for column, (cell, field) in enumerate(zip(cells, fields)):
                        # Amounts as shown, with two decimals, are the CSV's money text.
                        seen = cell if column in AMOUNT_COLUMNS or number == 1 else guarded(cell)
                        m.check(seen == field, "row %d %s: %r, the CSV has %r" % (number, HEADER[column], cell, field))
            ok = m.report() and ok
            shutil.rmtree(out)
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("reader", choices=["openpyxl", "libreoffice"])
    parser.add_argument("--report", required=True)
    parser.add_argument("--pair")
    parser.add_argument("--locales")
    parser.add_argument("--sample")
    args = parser.parse_args()
    if args.reader == "openpyxl":
        return 0 if openpyxl_check(args) else 1
    outcome = libreoffice_check(args)
    return outcome if outcome == SKIPPED else (0 if outcome else 1)


if __name__ == "__main__":
    sys.exit(main())
