import { useId, useState } from "react";
import type { ReactNode } from "react";
import type { BusyAction } from "../app/busy";
import { errorText } from "../core/errorText";
import { formatUnits18, shortAddress } from "../core/format";
import type { OperationView, Snapshot, StatusBanner, Theme } from "../core/types";
import { TransferDialog } from "../transfers/TransferDialog";
import { isActiveStatus, statusView } from "../transfers/operationStatus";
import type { HistoryFilter, Transfers } from "../transfers/useTransfers";
import { activeOperationFor } from "../transfers/useTransfers";
import { PAGE_VERSION } from "../updater/version";
import { Icon } from "../widgets/Icon";
import { LiveRegion } from "../widgets/LiveRegion";
import { MarketPlaceholder } from "../widgets/MarketPlaceholder";
import { AssetEmblem } from "./AssetEmblem";
import { HistoryCard } from "./HistoryCard";
import { StatusBannerAlert } from "./StatusBannerAlert";
import type { Section } from "./WorkspaceShell";
import { WorkspaceShell } from "./WorkspaceShell";

export interface PortfolioWorkspaceProps {
  snap: Snapshot;
  syncError: string | null;
  lastSyncAt: number | null;
  busyAction: BusyAction;
  statusBanner: StatusBanner | null;
  onDismissStatus: () => void;
  theme: Theme;
  onTheme: () => void;
  onRefresh: () => void;
  onLock: () => void;
  onReceive: (trigger: HTMLElement) => void;
  receiveDialog: ReactNode;
  transfers: Transfers;
}

/** The multi-asset workspace: overview, accounts, operations and the market section. */
export function PortfolioWorkspace(props: PortfolioWorkspaceProps) {
  const { snap, syncError, lastSyncAt, busyAction, transfers } = props;
  const [section, setSection] = useState<Section>("portfolio");
  const busy = busyAction !== null;
  const operations = snap.operations ?? [];
  const activeCount = operations.filter((op) => isActiveStatus(op.status)).length;

  const cardProps = {
    operations,
    busyAction,
    onRefresh: props.onRefresh,
    openReceipt: transfers.openReceipt,
  };
  let content: ReactNode;
  if (section === "market") {
    content = <MarketPlaceholder />;
  } else if (section === "history") {
    content = (
      <div className="ll-stack">
        <OperationsCard
          {...cardProps}
          full
          filter={transfers.historyFilter}
          onFilter={transfers.setHistoryFilter}
        />
      </div>
    );
  } else {
    content = (
      <div className="ll-stack">
        <Overview {...props} activeCount={activeCount} />
        <Accounts {...props} />
        <OperationsCard {...cardProps} onOpenAll={() => setSection("history")} />
        <div className="spot-footer">
          <span className="spot-footer-version">{`Zarvo · v${PAGE_VERSION}`}</span>
        </div>
      </div>
    );
  }

  return (
    <WorkspaceShell
      section={section}
      onSectionChange={setSection}
      pendingCount={activeCount}
      address={snap.address}
      syncError={syncError}
      lastSyncAt={lastSyncAt}
      busy={busy}
      theme={props.theme}
      onTheme={props.onTheme}
      onRefresh={props.onRefresh}
      onLock={props.onLock}
      alerts={portfolioAlerts(props)}
    >
      {content}
      {props.receiveDialog}
      {transfers.sendDialog && (
        <TransferDialog
          {...transfers.sendDialog}
          snapshot={snap}
          balanceStale={!!syncError}
          busyAction={busyAction}
          onRefreshStatus={props.onRefresh}
        />
      )}
    </WorkspaceShell>
  );
}

function portfolioAlerts({
  snap,
  syncError,
  busyAction,
  statusBanner,
  onRefresh,
  onDismissStatus,
}: PortfolioWorkspaceProps): ReactNode[] {
  const alerts: ReactNode[] = [];
  if (snap.storageBlocked) {
    alerts.push(
      <div key="storage" className="inline-alert alert-error" role="alert">
        <span>
          <strong>Локальное хранилище заблокировано:</strong> {errorText("STORAGE_BLOCKED")}
        </span>
      </div>,
    );
  }
  alerts.push(
    <LiveRegion key="sync" className="inline-alert alert-warning">
      {syncError && (
        <>
          <span>
            <strong>Данные не обновлены:</strong>{" "}
            {`${errorText(syncError)} Показаны последние сохранённые значения.`}
          </span>
          <button
            type="button"
            className="btn btn-subtle btn-xs"
            disabled={busyAction !== null}
            onClick={onRefresh}
          >
            Повторить
          </button>
        </>
      )}
    </LiveRegion>,
    <StatusBannerAlert key="banner" banner={statusBanner} onDismiss={onDismissStatus} />,
  );
  return alerts;
}

function Overview({
  snap,
  transfers,
  onReceive,
  activeCount,
}: PortfolioWorkspaceProps & { activeCount: number }) {
  const accountCount = 1 + (snap.profile?.groups.length ?? 0);
  return (
    <section className="ll-card ll-legacy-hero" aria-labelledby="overview-title">
      <div className="spot-summary-left">
        <h1 id="overview-title" className="ll-page-title" tabIndex={-1}>
          Обзор кошелька
        </h1>
        <div className="spot-summary-meta">
          <span>{`Счетов: ${accountCount}`}</span>
          {activeCount > 0 && (
            <>
              <span className="meta-sep" aria-hidden="true">
                •
              </span>
              <span className="spot-meta-active">{`В обработке: ${activeCount}`}</span>
            </>
          )}
        </div>
      </div>
      <div className="spot-summary-actions">
        <button
          type="button"
          className="btn btn-secondary btn-sm"
          disabled={!snap.address}
          onClick={(event) => onReceive(event.currentTarget)}
        >
          <Icon name="qr" />
          Получить
        </button>
        <button
          type="button"
          className="btn btn-primary btn-sm"
          disabled={snap.storageBlocked || !snap.profile}
          onClick={(event) => transfers.openSendForAsset(event.currentTarget, "native")}
        >
          <Icon name="send" />
          Новый перевод
        </button>
      </div>
    </section>
  );
}

function Accounts({ snap, syncError, transfers }: PortfolioWorkspaceProps) {
  const titleId = useId();
  const nativeId = useId();
  const privateId = useId();
  const profile = snap.profile;
  const groups = profile?.groups ?? [];
  const missing = syncError ? "Нет данных" : "Загрузка…";
  const nativeBalance = snap.balances?.native?.balance;
  const nativeActive = activeOperationFor(snap.operations, "native");
  const symbol = snap.network.nativeSymbol;

  return (
    <section className="ll-card spot-assets-card" aria-labelledby={titleId}>
      <div className="ll-card-header">
        <h2 id={titleId} className="ll-card-title">
          Активы на счетах
        </h2>
      </div>
      <div className="spot-table-head" aria-hidden="true">
        <span>Актив и назначение</span>
        <span>Тип счёта</span>
        <span>Статус</span>
        <span className="text-right">Доступный баланс</span>
        <span className="text-right">Действия</span>
      </div>
      <section className="spot-region" aria-labelledby={nativeId}>
        <h3 id={nativeId} className="sr-only">
          Баланс сети
        </h3>
        <AssetRow
          kind="native"
          symbol={symbol}
          name="Основной счёт сети"
          description="Публичные переводы"
          active={nativeActive}
          readyLabel="Готов к переводу"
          balance={nativeBalance}
          missing={missing}
          sendDisabled={!!nativeActive || snap.storageBlocked || !profile}
          onSend={(trigger) => transfers.openSendForAsset(trigger, "native")}
        />
      </section>
      <section className="spot-region spot-region-private" aria-labelledby={privateId}>
        <h3 id={privateId} className="sr-only">
          Приватные активы
        </h3>
        {groups.length === 0 ? (
          <div className="spot-empty-inline">
            <span className="empty-icon" aria-hidden="true">
              <Icon name="shield" />
            </span>
            <div>
              <strong>{profile ? "Приватных счетов пока нет" : "Загрузка приватных счетов…"}</strong>
              {profile
                ? "Здесь появятся приватные расчётные группы вашей организации."
                : "Обновите данные, если список не загрузился."}
            </div>
          </div>
        ) : (
          groups.map((group) => {
            const active = activeOperationFor(snap.operations, `private:${group.id}`);
            return (
              <AssetRow
                key={group.id}
                kind="private"
                symbol={group.symbol}
                name={group.name}
                description="Приватная группа · Только участники группы"
                pendingNote={
                  active && `Выполняется перевод ${active.transfer.amount} ${active.transfer.asset}…`
                }
                active={active}
                readyLabel="Активен"
                balance={
                  snap.balances?.private?.find((entry) => entry.groupId === group.id)?.balance
                }
                missing={missing}
                sendDisabled={!!active || snap.storageBlocked}
                onSend={(trigger) => transfers.openSendForAsset(trigger, "private", group.id)}
              />
            );
          })
        )}
      </section>
    </section>
  );
}

interface AssetRowProps {
  kind: "native" | "private";
  symbol: string;
  name: string;
  description: string;
  pendingNote?: string | false;
  active: OperationView | undefined;
  readyLabel: string;
  balance: string | undefined;
  missing: string;
  sendDisabled: boolean;
  onSend: (trigger: HTMLElement) => void;
}

function AssetRow(row: AssetRowProps) {
  const isPrivate = row.kind === "private";
  return (
    <div className="spot-asset-row">
      <div className="spot-col-asset">
        <AssetEmblem kind={row.kind} symbol={row.symbol} />
        <div className="spot-asset-meta">
          <div className="spot-asset-name-line">
            <span className="spot-asset-symbol">{row.symbol}</span>
            <span className="spot-asset-fullname">{row.name}</span>
          </div>
          <span className="spot-asset-desc">{row.description}</span>
          {row.pendingNote && <span className="spot-asset-pending-note">{row.pendingNote}</span>}
        </div>
      </div>
      <div className="spot-col-type">
        <span className={`account-type-badge ${isPrivate ? "badge-private" : "badge-public"}`}>
          <Icon name={isPrivate ? "shield" : "globe"} />
          {isPrivate ? " Приватный" : " Публичный"}
        </span>
      </div>
      <div className="spot-col-status">
        <span className={`spot-state-indicator ${row.active ? "state-busy" : "state-ready"}`}>
          <span className="state-dot" aria-hidden="true" />
          {row.active ? " В обработке" : ` ${row.readyLabel}`}
        </span>
      </div>
      <div className="spot-col-balance">
        {row.balance == null ? (
          <span className="balance-unavailable">{row.missing}</span>
        ) : (
          <>
            <span className="spot-balance-primary">{formatUnits18(row.balance)}</span>{" "}
            <span className={`spot-balance-unit${isPrivate ? " spot-unit-private" : ""}`}>
              {row.symbol}
            </span>
          </>
        )}
      </div>
      <div className="spot-col-actions">
        <button
          type="button"
          className="btn btn-primary btn-sm"
          disabled={row.sendDisabled}
          onClick={(event) => row.onSend(event.currentTarget)}
        >
          <Icon name="send" />
          {row.active ? "В обработке" : "Отправить"}
        </button>
      </div>
    </div>
  );
}

const SHORT_LIST = 5;

interface OperationsCardProps {
  operations: OperationView[];
  busyAction: BusyAction;
  onRefresh: () => void;
  openReceipt: (operationId: string, trigger: HTMLElement | null) => void;
  full?: boolean;
  filter?: HistoryFilter;
  onFilter?: (filter: HistoryFilter) => void;
  onOpenAll?: () => void;
}

function OperationsCard({
  operations,
  busyAction,
  onRefresh,
  openReceipt,
  full = false,
  filter = "all",
  onFilter,
  onOpenAll,
}: OperationsCardProps) {
  const listed = full
    ? operations.filter(
        (op) => filter === "all" || isActiveStatus(op.status) === (filter === "active"),
      )
    : operations.slice(-SHORT_LIST);
  let emptyText: string | null = null;
  if (operations.length === 0) emptyText = "Операций пока нет.";
  else if (listed.length === 0) emptyText = "Нет операций по выбранному фильтру.";

  return (
    <HistoryCard
      className="spot-history-card"
      fullPage={full}
      total={operations.length}
      filters={[
        ["all", `Все (${operations.length})`],
        ["active", "Активные"],
        ["final", "Завершённые"],
      ]}
      filter={filter}
      onFilterChange={onFilter}
      onOpenAll={onOpenAll}
      emptyText={emptyText}
    >
      <ul className="spot-ops-list">
        {listed.map((op) => (
          <OperationRow
            key={op.operationId}
            op={op}
            busyAction={busyAction}
            onRefresh={onRefresh}
            openReceipt={openReceipt}
          />
        ))}
      </ul>
    </HistoryCard>
  );
}

function OperationRow({
  op,
  busyAction,
  onRefresh,
  openReceipt,
}: Pick<OperationsCardProps, "busyAction" | "onRefresh" | "openReceipt"> & { op: OperationView }) {
  const view = statusView(op);
  const transfer = op.transfer;
  const isPrivate = transfer.kind === "private";
  return (
    <li className="spot-op-row">
      <div className="spot-op-left">
        <span className="spot-op-icon" aria-hidden="true">
          <Icon name="send" />
        </span>
        <div className="spot-op-info">
          <div className="spot-op-title-line">
            <span className="spot-op-amount">{`−${transfer.amount} ${transfer.asset}`}</span>
            <span className={`account-type-badge ${isPrivate ? "badge-private" : "badge-public"}`}>
              {isPrivate ? transfer.groupName || "Приватный" : "Публичный"}
            </span>
          </div>
          <div className="spot-op-meta-line">
            <span>
              Получатель: <span className="spot-op-addr">{shortAddress(transfer.recipient)}</span>
            </span>
            <span className="meta-sep" aria-hidden="true">
              •
            </span>
            <span>{view.detail}</span>
          </div>
        </div>
      </div>
      <div className="spot-op-right">
        <span className={`status-badge status-${view.tone}`}>{view.label}</span>
        <div className="spot-op-actions">
          {op.status === "unknown" && (
            <button
              type="button"
              className="btn btn-secondary btn-xs"
              disabled={busyAction !== null}
              onClick={onRefresh}
            >
              {busyAction === "refresh" ? "Проверка…" : "Проверить статус"}
            </button>
          )}
          <button
            type="button"
            className="btn btn-subtle btn-xs"
            onClick={(event) => openReceipt(op.operationId, event.currentTarget)}
          >
            Подробнее
          </button>
        </div>
      </div>
    </li>
  );
}
