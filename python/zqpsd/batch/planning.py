"""Documents into tasks. A task costs the scheduler about a millisecond and
a round trip whatever it does, so small documents travel together until a
task holds enough bytes to be worth it, while a large document is a task of
its own; and there are enough tasks for every worker to stay busy to the
end. The largest tasks go first, so that the last ones to finish are small.
"""

# A task holds up to this many bytes of source files (a large document is a
# task alone) and this many documents.
TASK_BYTES = 16 << 20
TASK_DOCUMENTS = 64
# Each worker should get at least this many tasks, for the balance at the
# end.
TASKS_PER_WORKER = 4
# Tasks smaller than this are not made to balance the load.
MIN_TASK_BYTES = 256 << 10


def plan_tasks(documents, workers):
    """Splits the documents (with .size in bytes) into lists, keeping their
    order within each list; returns the lists, those with the most bytes
    first."""
    total = sum(document.size for document in documents)
    target = min(TASK_BYTES, max(MIN_TASK_BYTES, total // max(1, workers * TASKS_PER_WORKER)))
    tasks, current, current_bytes = [], [], 0
    for document in documents:
        if current and (current_bytes + document.size > target or
                        len(current) == TASK_DOCUMENTS):
            tasks.append(current)
            current, current_bytes = [], 0
        current.append(document)
        current_bytes += document.size
    if current:
        tasks.append(current)
    tasks.sort(key=lambda task: sum(document.size for document in task), reverse=True)
    return tasks
