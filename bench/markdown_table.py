"""The tables bench/report.sh prints: a Markdown table, columns as wide as
their widest cell."""


def print_table(table):
    """table: the head, then the rows, each a sequence of strings."""
    widths = [max(len(row[i]) for row in table) for i in range(len(table[0]))]
    print()
    for i, row in enumerate(table):
        print("| " + " | ".join(cell.ljust(width) for cell, width in zip(row, widths)) + " |")
        if i == 0:
            print("|" + "|".join("-" * (width + 2) for width in widths) + "|")
    print()
