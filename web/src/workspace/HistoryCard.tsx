import { useId } from "react";
import type { ReactNode } from "react";
import { flushSync } from "react-dom";

export interface HistoryCardProps<F extends string> {
  /** The workspace's own card class. */
  className: string;
  /** The operations page with its filter, or the short card under the overview. */
  fullPage: boolean;
  /** How many operations there are before any filter. */
  total: number;
  /** Value and label of each filter pill, the first one "Все (N)". */
  filters: [F, string][];
  filter: F;
  onFilterChange?: (filter: F) => void;
  onOpenAll?: () => void;
  /** The text in place of the list; none while the list shows. */
  emptyText: string | null;
  /** Shown between the header and the list, such as a search field. */
  tools?: ReactNode;
  children?: ReactNode;
}

/** The operations card both workspaces share. */
export function HistoryCard<F extends string>({
  className,
  fullPage,
  total,
  filters,
  filter,
  onFilterChange,
  onOpenAll,
  emptyText,
  tools,
  children,
}: HistoryCardProps<F>) {
  const titleId = useId();
  return (
    <section
      className={`ll-card ${className}`}
      aria-labelledby={fullPage ? "overview-title" : titleId}
    >
      <div className="ll-card-header">
        {fullPage ? (
          <h1 id="overview-title" className="ll-page-title" tabIndex={-1}>
            Операции
          </h1>
        ) : (
          <h2 id={titleId} className="ll-card-title">
            Последние операции
          </h2>
        )}
        {total > 0 &&
          (fullPage ? (
            <div className="filter-pills" role="group" aria-label="Фильтр операций">
              {filters.map(([value, label]) => (
                <button
                  key={value}
                  type="button"
                  className={`filter-pill${value === filter ? " active" : ""}`}
                  aria-pressed={value === filter}
                  onClick={() => onFilterChange?.(value)}
                >
                  {label}
                </button>
              ))}
            </div>
          ) : (
            <button
              type="button"
              className="btn btn-subtle btn-xs"
              onClick={() => {
                // The button goes with the short card: focus moves to the operations' heading.
                flushSync(() => onOpenAll?.());
                document.getElementById("overview-title")?.focus();
              }}
            >
              Все операции
            </button>
          ))}
      </div>
      {tools}
      {emptyText === null ? (
        children
      ) : (
        <div className="ll-empty-box">
          <p className="zarvo-empty">{emptyText}</p>
        </div>
      )}
    </section>
  );
}
