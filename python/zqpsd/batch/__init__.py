"""Batch conversion of whole folders of documents on dask.distributed: each
document extracted as the command-line tool extracts it, indexed as one
JSON line, or made a thumbnail, with a result line per document in
DIR/results.jsonl. `python -m zqpsd batch --help` (or `zqpsd-batch`) runs
it from the shell; zqpsd.batch.run.run(Settings(...)) from Python.

Modules, one concern each: sources (which files, and their outputs' names),
jobs (what each job writes, and when its outputs are complete), index and
thumbnail (the index record, the scaling filter), files (temporary names
and renames), worker (a task on a worker), planning (documents into tasks),
cluster (dask.distributed), journal (the run's own folder), results
(results.jsonl), progress (the terminal's bar), run (one run), cli (the
command line).
"""
