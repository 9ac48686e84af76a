// Doc strings of the class Batch and of its members, in the order of the
// class body.
#pragma once

namespace rz::docs {

// Holds the help texts of a batch handle as raw string literals, so line breaks, indentation and
// quotes reach the reader exactly as typed, and a comment written inside a literal would become
// help text. The texts together describe one protocol: attributes are a local cache, update()
// refreshes it, abort() and retry() move the request between states, and a solution can be fetched
// only once the state is QLX.BATCH_COMPLETED. Being inline, each array exists once however many
// sources include it.
inline constexpr char kBatch[] = R"DOC(
  Quelix batch object.  A batch is the local handle of one remote batch
  optimization request, made from the batch ID that Model.optimizeBatch()
  returns.  Commonly used methods on this object are:
    abort(): Abort the processing of the batch request
    discard(): Discard the batch request and all its data on the service
    dispose(): Free the local resources of this Batch object
    getJSONSolution(): Get the solution of the request as a JSON string
    update(): Refresh the locally cached batch attributes

  Batch objects have a number of attributes that can be queried (but not
  modified):
    BatchErrorCode: the last error code for the batch request
    BatchErrorMessage: the last error message for the batch request
    BatchID: the identifier of the batch request
    BatchStatus: the status of the batch request (QLX.BATCH_CREATED,
      QLX.BATCH_SUBMITTED, QLX.BATCH_ABORTED, QLX.BATCH_FAILED or
      QLX.BATCH_COMPLETED)
  )DOC";

// Keep the contrast with discard(): this call ends the local handle only, and the request with its
// data stays on the service.
inline constexpr char kBatch_dispose[] = R"DOC(
    ROUTINE:
      dispose()

    PURPOSE:
      Free all local resources associated with this Batch object.  The
      batch request on the service is not affected.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.dispose()

    NOTES:
      After this method is called, this Batch object must no longer be used.
    )DOC";

// Carries no notes of its own, so the rule against using the object afterwards stands only in
// kBatch_dispose.
inline constexpr char kBatch_close[] = R"DOC(
    ROUTINE:
      close()

    PURPOSE:
      Synonymous to Batch.dispose().
    )DOC";

// Aborting does not remove data, which is the task of discard(), and retry() accepts an aborted
// request.
inline constexpr char kBatch_abort[] = R"DOC(
    ROUTINE:
      abort()

    PURPOSE:
      Ask the batch service to stop processing this batch request.  The
      status of the request becomes QLX.BATCH_ABORTED.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.abort()
    )DOC";

// Starts from a failed or aborted request: after abort() the status is QLX.BATCH_ABORTED, and
// retry() takes it back to QLX.BATCH_SUBMITTED.
inline constexpr char kBatch_retry[] = R"DOC(
    ROUTINE:
      retry()

    PURPOSE:
      Ask the batch service to run a failed or aborted batch request again.
      The status of the request becomes QLX.BATCH_SUBMITTED.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.retry()
    )DOC";

// The stored solution goes too, so getJSONSolution() or writeJSONSolution() has to come first.
inline constexpr char kBatch_discard[] = R"DOC(
    ROUTINE:
      discard()

    PURPOSE:
      Ask the batch service to discard all input and output data of this
      batch request, its stored solution included.  Later queries for the
      request fail with QLX.ERROR_DATA_NOT_AVAILABLE.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.discard()
    )DOC";

// The example prints after update() because BatchStatus is a cached value and would otherwise show
// the state of the last refresh.
inline constexpr char kBatch_update[] = R"DOC(
    ROUTINE:
      update()

    PURPOSE:
      Refresh the locally cached batch attributes from the batch service.

    ARGUMENTS:
      None.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.update()
      print(batch.BatchStatus)
    )DOC";

// Since the status is cached, a caller waiting for completion must call update() before each test
// of it.
inline constexpr char kBatch_getJSONSolution[] = R"DOC(
    ROUTINE:
      getJSONSolution()

    PURPOSE:
      Retrieve the solution of the batch request as a JSON string.  Only
      available when the status of the request is QLX.BATCH_COMPLETED.

    ARGUMENTS:
      None.

    RETURN VALUE:
      The solution, as a JSON string.

    EXAMPLE:
      print(batch.getJSONSolution())
    )DOC";

inline constexpr char kBatch_writeJSONSolution[] = R"DOC(
    ROUTINE:
      writeJSONSolution(filename)

    PURPOSE:
      Write the solution of the batch request to a JSON file.  Only
      available when the status of the request is QLX.BATCH_COMPLETED.

    ARGUMENTS:
      filename (str): Name of the file to write.

    RETURN VALUE:
      None.

    EXAMPLE:
      batch.writeJSONSolution("batch-sol.json")
    )DOC";

}  // namespace rz::docs
