// Failures of the library reach JavaScript as ZqpsdError: the library's
// status code and its reason text.

export class ZqpsdError extends Error {
    constructor(status, reason, operation)
    {
        super(`zqpsd: ${operation ? `${operation}: ` : ''}${reason} (status ${status})`);
        this.name = 'ZqpsdError';
        this.status = status;
        this.reason = reason;
    }
}

// A call this build of the library cannot make yet: the JavaScript API has
// the method, the module lacks the C function under it.
export function unavailable(what)
{
    const error = new Error(`zqpsd: ${what} is not available in this build of the library`);
    error.name = 'ZqpsdUnavailableError';
    error.code = 'ZQPSD_UNAVAILABLE';
    return error;
}

// Status codes of zqpsd.h that the JavaScript side raises itself.
export const Status = Object.freeze({
    OK: 0,
    COMPRESSION_OR_SIZE: 1,
    FILE: 100,
    NO_MEMORY: 315,
    UNREPRESENTABLE: 318,
    ARGUMENT: 320,
    BUFFER_TOO_SMALL: 321,
    NO_MASK: 322,
});
