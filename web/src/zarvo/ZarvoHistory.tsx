import { shortAddress } from "../core/format";
import type { OperationZ } from "../core/types";
import { Icon } from "../widgets/Icon";
import { HistoryCard } from "../workspace/HistoryCard";
import { counterparty, formatDateTime, formatUnits4, zarvoStatusLabel } from "./format";

export type DirectionFilter = "all" | "incoming" | "outgoing";

export interface ZarvoHistoryProps {
  operations: OperationZ[];
  ready: boolean;
  hideBalance: boolean;
  filter?: DirectionFilter;
  onFilterChange?: (filter: DirectionFilter) => void;
  searchQuery?: string;
  onSearchChange?: (text: string) => void;
  fullPage?: boolean;
  onOpenAll?: () => void;
  onSelect: (operationId: string, trigger: HTMLElement) => void;
}

const SHORT_LIST = 5;

/** Whether an operation passes the direction filter and the lower-cased search text. */
function passes(op: OperationZ, filter: DirectionFilter, query: string): boolean {
  if (filter !== "all" && op.direction !== filter) return false;
  if (!query) return true;
  return (
    counterparty(op).toLowerCase().includes(query) ||
    (op.transactionHash ?? "").toLowerCase().includes(query)
  );
}

/** The private-token operations: five in the short form, filtered and searchable in the full
 *  one. */
export function ZarvoHistory({
  operations,
  ready,
  hideBalance,
  filter = "all",
  onFilterChange,
  searchQuery = "",
  onSearchChange,
  fullPage = false,
  onOpenAll,
  onSelect,
}: ZarvoHistoryProps) {
  const query = searchQuery.trim().toLowerCase();
  const listed = fullPage
    ? operations.filter((op) => passes(op, filter, query))
    : operations.slice(0, SHORT_LIST);
  let emptyText: string | null = null;
  if (operations.length === 0) emptyText = ready ? "Операций пока нет." : "Загрузка…";
  else if (listed.length === 0) emptyText = "Ничего не найдено.";

  const search = fullPage && operations.length > 0 && (
    <div className="ll-history-search">
      <Icon name="search" />
      <input
        type="search"
        className="ll-search-input"
        placeholder="Адрес или хеш операции…"
        aria-label="Поиск по операциям"
        value={searchQuery}
        onChange={(event) => onSearchChange?.(event.target.value)}
      />
      {searchQuery && (
        <button
          type="button"
          className="ll-search-clear"
          aria-label="Очистить поиск"
          onClick={(event) => {
            // The button goes with the text: focus stays in the search field.
            event.currentTarget.parentElement?.querySelector("input")?.focus();
            onSearchChange?.("");
          }}
        >
          <Icon name="close" />
        </button>
      )}
    </div>
  );

  return (
    <HistoryCard
      className="zarvo-history"
      fullPage={fullPage}
      total={operations.length}
      filters={[
        ["all", `Все (${operations.length})`],
        ["incoming", "Входящие"],
        ["outgoing", "Исходящие"],
      ]}
      filter={filter}
      onFilterChange={onFilterChange}
      onOpenAll={onOpenAll}
      emptyText={emptyText}
      tools={search}
    >
      <ul className="zarvo-list">
        {listed.map((op) => (
          <li key={op.operationId}>
            <ZarvoRow op={op} hideBalance={hideBalance} onSelect={onSelect} />
          </li>
        ))}
      </ul>
    </HistoryCard>
  );
}

function chipClass(status: string): string {
  if (status === "confirmed") return "op-confirmed";
  return status === "failed" ? "op-failed" : "op-pending";
}

function ZarvoRow({
  op,
  hideBalance,
  onSelect,
}: {
  op: OperationZ;
  hideBalance: boolean;
  onSelect: ZarvoHistoryProps["onSelect"];
}) {
  const incoming = op.direction === "incoming";
  const date = formatDateTime(op.createdAt);
  return (
    <button
      type="button"
      className="zarvo-row"
      onClick={(event) => onSelect(op.operationId, event.currentTarget)}
    >
      <span className="zarvo-row-left">
        <span className={`zarvo-dir-icon ${incoming ? "dir-in" : "dir-out"}`} aria-hidden="true">
          <Icon name={incoming ? "arrowDownLeft" : "arrowUpRight"} />
        </span>
        <span className="zarvo-row-meta">
          <strong>{incoming ? "Входящий перевод" : "Исходящий перевод"}</strong>
          <small>{shortAddress(counterparty(op)) + (date ? ` · ${date}` : "")}</small>
        </span>
      </span>
      <span className="zarvo-row-right">
        <strong className={incoming ? "amount-in" : "amount-out"}>
          {`${incoming ? "+" : "−"}${hideBalance ? "••••" : formatUnits4(op.amount)} Z`}
        </strong>
        <span className={`op-status-chip ${chipClass(op.status)}`}>
          {zarvoStatusLabel(op.status)}
        </span>
      </span>
    </button>
  );
}
