/** The version this page was built for; shown until the host reports the running one. */
export const PAGE_VERSION = "0.3.0";
