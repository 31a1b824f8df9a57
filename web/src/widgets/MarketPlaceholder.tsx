import { Icon } from "./Icon";

/** The market section's content until the market exists. */
export function MarketPlaceholder() {
  return (
    <section className="ll-card ll-market-placeholder" aria-labelledby="overview-title">
      <div className="ll-market-placeholder-icon" aria-hidden="true">
        <Icon name="market" />
      </div>
      <h1 id="overview-title" className="ll-market-placeholder-title" tabIndex={-1}>
        Биржа
      </h1>
      <p className="ll-market-placeholder-text">В разработке</p>
    </section>
  );
}
