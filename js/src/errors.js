// Failures of the library reach JavaScript as ZqpsdError: the library's
// status code and its reason text.

export class ZqpsdError extends Error {
    constructor(status, reason, operation, statusText = reason)
    {
        super(`zqpsd: ${operation ? `${operation}: ` : ''}${reason} (status ${status})`);
        this.name = 'ZqpsdError';
        this.status = status;
        this.reason = reason;
        this.statusText = statusText;
    }
}

// Throws the failure of a call of the document API (status not 0) with the
// library's reason for it.
export function check(native, status, operation)
{
    if (status !== 0) {
        throw new ZqpsdError(status, native.reasonFor(status), operation, native.statusText(status));
    }
}

// Throws a failure the JavaScript side finds itself, or that a call outside
// the document API reports: the status's own text is its reason.
export function refuse(native, status, operation, reason)
{
    const text = native.statusText(status);
    throw new ZqpsdError(status, reason ?? text, operation, text);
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
